// A contract's revision history (#/contracts/<id>/revisions): each change with its effective
// date, reason and the terms before and after, and whether the worker has confirmed it.
import { h, fill, badge, dataTable, formatDate, formatDateTime, formatWon } from '../ui.js';
import { patternSummary } from '../weekly_pattern.js';

const REVISION_STATUS = {
  pending: ['확인 서명 대기', 'badge-muted'],
  signed: ['확인 서명 완료', 'badge-ok'],
};

export async function drawContractHistory(ctx, panel, contract) {
  const revisions = await ctx.api.get(`/api/contracts/${encodeURIComponent(contract.id)}/revisions`);
  const items = revisions.map((r) => {
    const changes = Array.isArray(r.change_details) ? r.change_details : [];
    return h('article', { class: 'revision card', dataset: { revision: r.revision_no } },
      h('header', { class: 'revision-head' },
        h('h3', {}, `${r.revision_no}차 변경`),
        h('span', { class: 'revision-date' }, `적용일 ${formatDate(r.effective_date)}`),
        badge(REVISION_STATUS[r.confirmation_status] || [r.confirmation_status || '—', 'badge-muted']),
        h('span', { class: 'muted small' }, `기록 ${formatDateTime(r.created_at)}`)),
      h('p', { class: 'revision-reason' }, h('strong', {}, '변경 사유 '), r.change_reason || '—'),
      dataTable({
        rows: changes,
        empty: '바뀐 항목이 없습니다.',
        columns: [
          { label: '항목', class: 'nowrap', value: (d) => d.label },
          { label: '변경 전', value: (d) => d.before },
          { label: '', class: 'arrow', value: () => '→' },
          { label: '변경 후', value: (d) => h('strong', {}, d.after) },
        ],
      }),
      r.has_signature && h('p', { class: 'small muted' }, `근로자 확인 서명 ${formatDateTime(r.signed_at)}`,
        r.signature_signer_name ? ` · ${r.signature_signer_name}` : ''),
      r.confirmation_status !== 'signed' && h('p', { class: 'small' }, '근로자에게 변경 확인 서명을 받아 주세요. ',
        h('a', { href: `#/signing/${encodeURIComponent(contract.id)}?store=${encodeURIComponent(ctx.storeId || '')}` }, '확인 서명 요청하기')));
  });
  fill(panel, h('section', { class: 'card form-card', 'aria-label': '변경 이력' },
    h('div', { class: 'screen-head' },
      h('h2', {}, `변경 이력 · ${contract.worker_name || ''} ${contract.title ? `(${contract.title})` : ''}`),
      h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('contracts') }, '닫기')),
    h('p', { class: 'small muted' },
      `오늘 적용 시급 ${formatWon(contract.active_hourly_wage)} · 오늘 근무시간 ${patternSummary(contract.active_weekly_pattern)}`),
    items.length ? items : h('p', { class: 'muted' }, '아직 변경 이력이 없습니다. 계약 조건을 바꾸면 이곳에 기록됩니다.')));
  panel.hidden = false;
  panel.scrollIntoView({ block: 'nearest' });
}

