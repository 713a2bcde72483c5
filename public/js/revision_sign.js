// The worker's confirmation of a change of contract terms (revision-sign.html?token=…): what
// changed, from when and why, the worker's name as the contract states it, and one signature.
import { h, fill, formatDateLong } from './ui.js';
import { token, call, tokenPath, when, padField, frame, message, stop, nameField } from './signing.js';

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
  const box = h('div', {});
  const { element: nameEl, input: name } = nameField('근로자 성명', '', '계약서에 적힌 이름과 똑같이 입력하세요.');
  const { element: padEl, pad } = padField('근로자 서명');
  const submit = h('button', { type: 'button', class: 'primary sign-submit' }, '확인 서명');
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
  fill(main, confirmation(data),
    h('div', { class: 'card sign-card sign-finish' }, h('p', { class: 'small muted' }, `서명 기한: ${when(data.expiresAt)}`),
      nameEl, padEl, box, h('div', { class: 'actions' }, submit)));
}

async function start() {
  window.tolvaStarted = true;
  const main = frame('변경확인서 서명');
  if (!token) return stop(main, '서명 링크가 올바르지 않습니다. 받은 링크를 다시 열어 주세요.');
  try {
    render(main, await call('GET', api()));
  } catch (error) {
    stop(main, error.message);
  }
}

start();
