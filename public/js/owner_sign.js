// The owner's signature for one contract (owner-sign.html?token=…): the contract as it stands,
// the typed name and one signature drawn on the pad. Used while the contract's store has no
// store-owner signature of its own.
import { h, fill } from './ui.js';
import { renderContractDocument } from './contract_document.js';
import { tokenPath, when, message, stop, signatureCard, startSigningPage } from './signing_page.js';

const api = () => tokenPath('/api/owner-signing');

function summary(signing) {
  const c = signing.contract;
  return h('div', { class: 'card sign-card sign-summary' },
    h('h1', {}, '계약서 사장님 서명'),
    h('dl', { class: 'sign-facts' },
      h('dt', {}, '사업장'), h('dd', {}, c.store_name || '—'),
      h('dt', {}, '근로자'), h('dd', {}, c.worker_name || '—'),
      h('dt', {}, '계약'), h('dd', {}, c.title || '근로계약서'),
      h('dt', {}, '서명 기한'), h('dd', {}, when(signing.expiresAt))));
}

function render(main, signing) {
  const c = signing.contract;
  const doc = h('div', { class: 'sign-document' }, renderContractDocument(c.template || {}, { contract: c }).element);
  if (signing.status === 'signed') {
    fill(main, summary(signing),
      h('div', { class: 'card sign-card sign-done' }, message('success', `사장님 서명이 완료되었습니다. (${when(signing.signedAt)})`),
        h('p', {}, '이제 이 계약서를 근로자에게 서명 요청할 수 있습니다.')), doc);
    return;
  }
  if (signing.expired) return stop(main, '사장님 서명 요청의 유효기간이 지났습니다. 새 서명 링크를 만들어 주세요.');
  const card = signatureCard({
    api: api(),
    nameLabel: '사장님 성명',
    name: c.owner_name,
    padLabel: '사장님 서명',
    submitLabel: '서명 저장',
    onSigned: (next) => render(main, next),
  });
  fill(main, summary(signing),
    h('p', { class: 'sign-intro' }, '이 서명은 이 계약서 한 건에만 쓰입니다. 매장의 모든 계약서에 쓰려면 매장관리에서 사장님 서명을 등록하세요.'),
    doc,
    card);
}

startSigningPage('사장님 서명', api(), render);
