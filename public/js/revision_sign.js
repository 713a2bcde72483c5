// The worker's confirmation of a change of contract terms (revision-sign.html?token=…): what
// changed, from when and why, the worker's name as the contract states it, and one signature.
import { h, fill, formatDateLong } from './ui.js';
import { tokenPath, when, message, stop, signatureCard, startSigningPage } from './signing_page.js';

const api = () => tokenPath('/api/revision-signing');

function confirmation(data) {
  const details = Array.isArray(data.changeDetails) ? data.changeDetails : [];
  return h('div', { class: 'card sign-card revision-document' },
    h('h1', {}, '근로계약 변경확인서'),
    h('dl', { class: 'revision-facts' },
      h('dt', {}, '사업장'), h('dd', {}, data.storeName || '—'),
      h('dt', {}, '사용자'), h('dd', {}, data.ownerName || '—'),
      h('dt', {}, '근로자'), h('dd', {}, data.workerName || '—'),
      h('dt', {}, '계약'), h('dd', {}, data.contractTitle || '근로계약'),
      h('dt', {}, '변경 번호'), h('dd', {}, `제${data.revisionNo}차 변경`),
      h('dt', {}, '작성일'), h('dd', {}, when(data.writtenAt)),
      h('dt', {}, '적용일'), h('dd', {}, data.effectiveDate ? formatDateLong(data.effectiveDate) : '—'),
      h('dt', {}, '변경 사유'), h('dd', {}, data.changeReason || '—')),
    h('h2', {}, '변경 내용'),
    details.length
      ? h('ul', { class: 'change-list' }, details.map((d) => h('li', {},
        h('span', { class: 'change-label' }, d.label || d.key),
        h('span', { class: 'change-before' }, String(d.before ?? '')), ' → ',
        h('span', { class: 'change-after' }, String(d.after ?? '')))))
      : h('p', { class: 'muted' }, '변경 항목이 없습니다.'),
    h('p', { class: 'small muted' }, '위와 같이 근로계약의 내용이 변경되었음을 확인합니다. 변경된 조건은 적용일부터 적용됩니다.'));
}

function render(main, data) {
  if (data.status === 'signed') {
    fill(main, confirmation(data), h('div', { class: 'card sign-card sign-done' },
      message('success', `확인 서명이 완료되었습니다. (${when(data.signedAt)})`),
      h('p', {}, `서명자: ${data.signatureSignerName || data.workerName}`),
      data.signatureDataUrl && h('img', { class: 'signed-image', src: data.signatureDataUrl, alt: '근로자 서명' })));
    return;
  }
  if (data.expired) return stop(main, '변경확인서 서명 요청의 유효기간이 지났습니다. 사장님께 새 서명 링크를 받아 주세요.');
  const card = signatureCard({
    api: api(),
    nameLabel: '근로자 성명',
    nameHint: '계약서에 적힌 이름과 똑같이 입력하세요.',
    padLabel: '근로자 서명',
    submitLabel: '확인 서명',
    before: [h('p', { class: 'small muted' }, `서명 기한: ${when(data.expiresAt)}`)],
    onSigned: (next) => render(main, next),
  });
  fill(main, confirmation(data), card);
}

startSigningPage('변경확인서 서명', api(), render);
