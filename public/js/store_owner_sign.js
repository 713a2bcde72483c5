// The store-owner signature (store-owner-sign.html?token=…): the owner types the name and draws
// the signature once; it then stands as the employer's signature on every contract of the store.
import { h, fill } from './ui.js';
import { tokenPath, when, message, stop, signatureCard, startSigningPage } from './signing_page.js';

const api = () => tokenPath('/api/store-owner-signing');

function summary(signing) {
  const s = signing.store || {};
  return h('div', { class: 'card sign-card sign-summary' },
    h('h1', {}, '매장 사장님 서명 등록'),
    h('dl', { class: 'sign-facts' },
      h('dt', {}, '매장'), h('dd', {}, s.storeName || '—'),
      h('dt', {}, '대표자'), h('dd', {}, s.ownerName || '—'),
      h('dt', {}, '사업자등록번호'), h('dd', {}, s.businessNo || '—'),
      s.address && [h('dt', {}, '주소'), h('dd', {}, s.address)],
      h('dt', {}, '서명 기한'), h('dd', {}, when(signing.expiresAt))));
}

function render(main, signing) {
  if (signing.status === 'signed') {
    fill(main, summary(signing), h('div', { class: 'card sign-card sign-done' },
      message('success', `사장님 서명이 등록되었습니다. (${when(signing.signedAt)})`),
      h('p', {}, '이 매장의 근로계약서에 이 서명이 사용자 서명으로 들어갑니다. 이미 보낸 서명 요청의 계약서는 바뀌지 않습니다.')));
    return;
  }
  if (signing.expired) return stop(main, '매장 사장님 서명 요청의 유효기간이 지났습니다. 새 서명 링크를 만들어 주세요.');
  const card = signatureCard({
    api: api(),
    nameLabel: '사장님 성명',
    name: signing.store?.ownerName,
    padLabel: '사장님 서명',
    submitLabel: '서명 등록',
    onSigned: (next) => render(main, next),
  });
  fill(main, summary(signing),
    h('p', { class: 'sign-intro' }, '한 번 등록하면 이 매장의 모든 근로계약서에 사용자(사장님) 서명으로 자동 적용됩니다.'),
    card);
}

startSigningPage('사장님 서명 등록', api(), render);
