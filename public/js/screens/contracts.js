// Labour contracts: the list per store (worker, period, the wage in force today, the next change
// date, revision and signature state) and deletion; the form (contract_form.js) and the revision
// history (contract_history.js) open above the list.
// Routes: #/contracts, #/contracts/new, #/contracts/<id> (form), #/contracts/<id>/revisions.
import {
  h, notice, fill, showNotice, showError, clearNotice, badge, dataTable, formatDate, formatWon, ensureStylesheet,
} from '../ui.js';
import { todayKst } from '../korea.js';
import { WEEKLY_HOLIDAY_MIN_MINUTES } from '../facts.js';
import { minimumWageWarning } from '../checks.js';
import { patternWeekMinutes } from '../weekly_pattern.js';
import { inlineEditor, confirmDeletion } from '../inline_editor.js';
import { openContractForm, contractPeriod, NO_WEEKLY_HOLIDAY_WARNING } from './contract_form.js';
import { drawContractHistory } from './contract_history.js';

const SIGNATURE_STATUS = {
  pending: ['서명 대기', 'badge-muted'],
  awaiting_pdf: ['서명 확인 중', 'badge-muted'],
  signed: ['서명 완료', 'badge-ok'],
  superseded: ['재요청됨', 'badge-muted'],
};

// What the list says after a save; the list is drawn anew once the form closes.
let savedMessage = '';

export default {
  id: 'contracts',
  title: '계약',
  navGroup: ['documents', 'signing'],

  async render(view, ctx) {
    // The weekly pattern editor and the break rule control are styled with the schedule screen.
    ensureStylesheet('schedule');
    ensureStylesheet('contracts');
    const listNotice = notice();
    const editor = inlineEditor(ctx, listNotice);
    const history = h('div', { class: 'editor', hidden: true });
    const list = h('div', {});
    let contracts = [];

    async function load() {
      contracts = await ctx.api.get('/api/contracts', { storeId: ctx.storeId });
    }

    async function refresh() {
      try {
        await load();
      } catch (error) {
        showError(listNotice, error);
        drawList();
        return false;
      }
      drawList();
      return true;
    }

    function closePanels() {
      editor.close();
      history.hidden = true;
      history.replaceChildren();
    }

    async function openEditor(contract) {
      closePanels();
      clearNotice(listNotice);
      await openContractForm(ctx, editor, { contract, contracts, onSaved: (message) => { savedMessage = message; } });
    }

    async function openHistory(contract) {
      closePanels();
      await drawContractHistory(ctx, history, contract);
    }

    // ---- list ----

    function wageCell(c) {
      const active = Number(c.active_hourly_wage);
      const latest = Number(c.hourly_wage);
      const below = minimumWageWarning(active, todayKst());
      return h('div', {},
        h('strong', { class: 'active-wage' }, formatWon(active)),
        below && h('div', { class: 'small field-warning wage-warning' }, `최저임금 미달: ${below}`),
        !c.weekly_holiday_pay_day && patternWeekMinutes(c.active_weekly_pattern || c.weekly_pattern) >= WEEKLY_HOLIDAY_MIN_MINUTES
          && h('div', { class: 'small field-warning holiday-warning' }, NO_WEEKLY_HOLIDAY_WARNING),
        active !== latest && h('div', { class: 'muted small' }, `최신 계약 ${formatWon(latest)}`));
    }

    function revisionCell(c) {
      const total = Number(c.revision_count || 0);
      const pending = Number(c.pending_revision_count || 0);
      if (!total) return h('span', { class: 'muted' }, '없음');
      return h('div', {}, `${total}건`, pending > 0 && h('div', { class: 'small warn-text' }, `확인 서명 대기 ${pending}건`));
    }

    function drawList() {
      fill(list, dataTable({
        rows: contracts,
        empty: ctx.store ? '이 매장의 근로계약이 없습니다.' : '등록된 근로계약이 없습니다.',
        columns: [
          { label: '근로자', value: (c) => h('div', {}, h('strong', {}, c.worker_name || '—'),
            c.title && h('div', { class: 'muted small' }, c.title)) },
          !ctx.store && { label: '매장', class: 'nowrap', value: (c) => c.store_name || '—' },
          { label: '계약 기간', class: 'nowrap', value: (c) => h('div', {}, contractPeriod(c), endingSoon(c)) },
          { label: '오늘 적용 시급', class: 'num', value: wageCell },
          { label: '다음 변경일', class: 'nowrap', value: (c) => (c.next_effective_date
            ? h('span', { class: 'next-change' }, formatDate(c.next_effective_date)) : h('span', { class: 'muted' }, '—')) },
          { label: '변경 이력', class: 'nowrap', value: revisionCell },
          { label: '계약서 서명', class: 'nowrap', value: (c) => (c.signature_status
            ? badge(SIGNATURE_STATUS[c.signature_status] || [c.signature_status, 'badge-muted'])
            : h('span', { class: 'muted' }, '요청 전')) },
          { label: '관리', class: 'row-actions', value: (c) => [
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('contracts', c.id),
              'aria-label': `${c.worker_name} 계약 수정` }, '수정'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('documents', c.id),
              'aria-label': `${c.worker_name} 계약서 보기` }, '계약서'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('signing', c.id),
              'aria-label': `${c.worker_name} 계약 서명` }, '서명'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('contracts', c.id, 'revisions'),
              'aria-label': `${c.worker_name} 변경 이력` }, '변경 이력'),
            h('button', { type: 'button', class: 'small danger-outline', onclick: () => remove(c),
              'aria-label': `${c.worker_name} 계약 삭제` }, '삭제'),
          ] },
        ].filter(Boolean),
      }));
    }

    function endingSoon(c) {
      if (!c.end_date) return null;
      const today = todayKst();
      const limit = new Date(`${today}T00:00:00Z`);
      limit.setUTCDate(limit.getUTCDate() + 30);
      if (c.end_date < today || c.end_date > limit.toISOString().slice(0, 10)) return null;
      return h('div', { class: 'small warn-text' }, '30일 안에 끝납니다');
    }

    async function remove(c) {
      const yes = await confirmDeletion({
        title: '근로계약 삭제',
        question: `‘${c.worker_name}’ 근로자의 ‘${c.title || '근로계약'}’을(를) 삭제할까요? 되돌릴 수 없습니다.`,
        alsoDeleted: '변경 이력, 근무표, 출퇴근 기록과 실제 근무, 급여 자료, 서명 요청과 계약서 양식.',
      });
      if (!yes) return;
      try {
        await ctx.api.del(`/api/contracts/${encodeURIComponent(c.id)}`);
        closePanels();
        if (await refresh()) showNotice(listNotice, 'success', '근로계약을 삭제했습니다.');
      } catch (error) {
        showError(listNotice, error);
      }
    }

    // ---- layout ----

    fill(view,
      h('div', { class: 'screen-head' },
        h('h1', {}, '근로계약', h('small', { class: 'muted' }, ctx.store ? ` · ${ctx.store.store_name}` : ' · 전체 매장')),
        h('div', { class: 'actions head-actions' },
          h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents') }, '계약서 목록'),
          h('button', { type: 'button', class: 'primary', onclick: () => ctx.go('contracts', 'new') }, '계약 추가'))),
      editor.element,
      history,
      listNotice,
      list);

    await load();
    drawList();
    if (savedMessage) {
      showNotice(listNotice, 'success', savedMessage);
      savedMessage = '';
    }

    const [target, sub] = ctx.params;
    if (target === 'new') {
      if (!ctx.stores.length) {
        showNotice(listNotice, 'info', '먼저 매장과 근로자를 등록하세요.');
        return;
      }
      await openEditor(null);
    } else if (target) {
      const contract = contracts.find((c) => c.id === target);
      if (!contract) {
        showNotice(listNotice, 'error', '계약을 찾을 수 없습니다. 다른 매장의 계약이면 위쪽 매장 선택을 바꾸세요.');
        return;
      }
      if (sub === 'revisions') await openHistory(contract);
      else await openEditor(contract);
    }
  },
};
