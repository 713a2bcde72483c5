// The store-owner signature (store-owner-sign.html?token=…): the owner types the name and draws
// the signature once; it then stands as the employer's signature on every contract of the store.
import { h, fill } from './ui.js';
import { token, call, tokenPath, when, padField, frame, message, stop, nameField } from './signing.js';

const api = () => tokenPath('/api/store-owner-signing');

function summary(data) {
  const s = data.store || {};
  return h('div', { class: 'card sign-card sign-summary' },
    h('h1', {}, '매장 사장님 서명 등록'),
    h('dl', { class: 'sign-facts' },
      h('dt', {}, '매장'), h('dd', {}, s.storeName || '—'),
      h('dt', {}, '대표자'), h('dd', {}, s.ownerName || '—'),
      h('dt', {}, '사업자등록번호'), h('dd', {}, s.businessNo || '—'),
      s.address && [h('dt', {}, '주소'), h('dd', {}, s.address)],
      h('dt', {}, '서명 기한'), h('dd', {}, when(data.expiresAt))));
}

function render(main, data) {
  if (data.status === 'signed') {
    fill(main, summary(data), h('div', { class: 'card sign-card sign-done' },
      message('success', `사장님 서명이 등록되었습니다. (${when(data.signedAt)})`),
      h('p', {}, '이 매장의 근로계약서에 이 서명이 사용자 서명으로 들어갑니다. 이미 보낸 서명 요청의 계약서는 바뀌지 않습니다.')));
    return;
  }
  if (data.expired) return stop(main, '매장 사장님 서명 요청의 유효기간이 지났습니다. 새 서명 링크를 만들어 주세요.');
  const box = h('div', {});
  const { element: nameEl, input: name } = nameField('사장님 성명', data.store?.ownerName);
  const { element: padEl, pad } = padField('사장님 서명');
  const submit = h('button', { type: 'button', class: 'primary sign-submit' }, '서명 등록');
  submit.addEventListener('click', async () => {
    fill(box);
    if (pad.isEmpty()) return fill(box, message('error', '서명을 그려 주세요.'));
    submit.disabled = true;
    try {
      await call('POST', api(), { signerName: name.value, signatureDataUrl: pad.toDataURL() });
      render(main, await call('GET', api()));
    } catch (error) {
      fill(box, message('error', error.message));
      submit.disabled = false;
    }
  });
  fill(main, summary(data),
    h('p', { class: 'sign-intro' }, '한 번 등록하면 이 매장의 모든 근로계약서에 사용자(사장님) 서명으로 자동 적용됩니다.'),
    h('div', { class: 'card sign-card sign-finish' }, nameEl, padEl, box, h('div', { class: 'actions' }, submit)));
}

async function start() {
  window.tolvaStarted = true;
  const main = frame('사장님 서명 등록');
  if (!token) return stop(main, '서명 링크가 올바르지 않습니다. 받은 링크를 다시 열어 주세요.');
  try {
    render(main, await call('GET', api()));
  } catch (error) {
    stop(main, error.message);
  }
}

start();
