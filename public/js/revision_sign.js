// The worker's confirmation of a change of contract terms (revision-sign.html?token=…): what
// changed, from when and why, the worker's name as the contract states it, and one signature.
import { h, fill, formatDateLong } from './ui.js';
import { tokenPath, when, message, stop, signatureCard, startSigningPage } from './signing_page.js';

const api = () => tokenPath('/api/revision-signing');

function confirmation(signing) {
  const details = Array.isArray(signing.changeDetails) ? signing.changeDetails : [];
  return h('div', { class: 'card sign-card revision-document' },
    h('h1', {}, '근로계약 변경확인서'),
    h('dl', { class: 'revision-facts' },
      h('dt', {}, '사업장'), h('dd', {}, signing.storeName || '—'),
      h('dt', {}, '사용자'), h('dd', {}, signing.ownerName || '—'),
      h('dt', {}, '근로자'), h('dd', {}, signing.workerName || '—'),
      h('dt', {}, '계약'), h('dd', {}, signing.contractTitle || '근로계약'),
      h('dt', {}, '변경 번호'), h('dd', {}, `제${signing.revisionNo}차 변경`),
      h('dt', {}, '작성일'), h('dd', {}, when(signing.writtenAt)),
      h('dt', {}, '적용일'), h('dd', {}, signing.effectiveDate ? formatDateLong(signing.effectiveDate) : '—'),
      h('dt', {}, '변경 사유'), h('dd', {}, signing.changeReason || '—')),
    h('h2', {}, '변경 내용'),
    details.length
      ? h('ul', { class: 'change-list' }, details.map((d) => h('li', {},
        h('span', { class: 'change-label' }, d.label || d.key),
        h('span', { class: 'change-before' }, String(d.before ?? '')), ' → ',
        h('span', { class: 'change-after' }, String(d.after ?? '')))))
      : h('p', { class: 'muted' }, '변경 항목이 없습니다.'),
    h('p', { class: 'small muted' }, '위와 같이 근로계약의 내용이 변경되었음을 확인합니다. 변경된 조건은 적용일부터 적용됩니다.'));
}

function render(main, signing) {
  if (signing.status === 'signed') {
    fill(main, confirmation(signing), h('div', { class: 'card sign-card sign-done' },
      message('success', `확인 서명이 완료되었습니다. (${when(signing.signedAt)})`),
      h('p', {}, `서명자: ${signing.signatureSignerName || signing.workerName}`),
      signing.signatureDataUrl && h('img', { class: 'signed-image', src: signing.signatureDataUrl, alt: '근로자 서명' })));
    return;
  }
  if (signing.expired) return stop(main, '변경확인서 서명 요청의 유효기간이 지났습니다. 사장님께 새 서명 링크를 받아 주세요.');
  const card = signatureCard({
    api: api(),
    nameLabel: '근로자 성명',
    nameHint: '계약서에 적힌 이름과 똑같이 입력하세요.',
    padLabel: '근로자 서명',
    submitLabel: '확인 서명',
    before: [h('p', { class: 'small muted' }, `서명 기한: ${when(signing.expiresAt)}`)],
    onSigned: (next) => render(main, next),
  });
  fill(main, confirmation(signing), card);
}

startSigningPage('변경확인서 서명', api(), render);
