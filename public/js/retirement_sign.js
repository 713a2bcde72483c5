// The owner's acceptance of a resignation letter (retirement-sign.html?token=…), on a phone or
// a PC: the letter as the worker signed it, then the owner's typed name and signature. Signing
// fixes the retirement: the worker's contracts end on the retirement date, and on that date the
// worker is retired.
import { h, fill, formatDate } from './ui.js';
import { token, call, tokenPath, when, padField, frame, message, stop, nameField } from './signing.js';
import { letterDocument } from './resignation_letter.js';

const api = () => tokenPath('/api/retirement-signing');

function doneNote(data) {
  if (data.status === 'processed') {
    return `사직서를 수리했습니다. ${data.worker?.name || '근로자'}님은 ${formatDate(data.retirementDate)}자로 퇴직 처리되었습니다.`;
  }
  return `사직서를 수리했습니다. ${data.worker?.name || '근로자'}님은 ${formatDate(data.retirementDate)}에 퇴직 처리됩니다.`;
}

function render(main, data) {
  const doc = letterDocument(data);
  if (data.status === 'approved' || data.status === 'processed') {
    fill(main, h('div', { class: 'card sign-card sign-done' }, message('success', doneNote(data)),
      h('p', { class: 'small muted' }, `대표자 서명: ${when(data.signedAt)}`)), doc);
    return;
  }
  if (data.status !== 'owner_pending') return stop(main, '취소·반려되었거나 사용할 수 없는 사직서입니다.');
  if (data.expired) return stop(main, '퇴직 승인 링크의 유효기간이 지났습니다. Tolva에서 다시 만들어 주세요.');
  const box = h('div', {});
  const { element: nameEl, input: name } = nameField('대표자 성명', data.store?.ownerName,
    '매장정보에 등록된 대표자 성명과 같게 입력하세요.');
  const { element: padEl, pad } = padField('대표자 서명');
  const submit = h('button', { type: 'button', class: 'primary sign-submit' }, '서명하고 사직서 수리');
  submit.addEventListener('click', async () => {
    fill(box);
    if (!name.value.trim()) return fill(box, message('error', '대표자 성명을 입력해 주세요.'));
    if (pad.isEmpty()) return fill(box, message('error', '서명을 그려 주세요.'));
    submit.disabled = true;
    try {
      await call('POST', api(), { signerName: name.value, signatureDataUrl: pad.toDataURL() });
      render(main, await call('GET', api()));
      window.scrollTo(0, 0);
    } catch (error) {
      fill(box, message('error', error.message));
      submit.disabled = false;
    }
  });
  fill(main,
    h('div', { class: 'card sign-card sign-summary' },
      h('h1', {}, '사직서 수리'),
      h('p', { class: 'sign-intro' },
        `${data.worker?.name || '근로자'}님이 ${formatDate(data.retirementDate)} 퇴직을 희망하는 사직서를 제출했습니다. `
        + '내용을 확인하고 서명하면 사직서가 수리되고, 근로계약이 퇴직일에 끝나며 퇴직일 다음 근무표가 지워집니다.'),
      h('p', { class: 'small muted' }, `서명 기한: ${when(data.expiresAt)}`)),
    doc,
    h('div', { class: 'card sign-card sign-finish' }, nameEl, padEl, box, h('div', { class: 'actions' }, submit)));
}

async function start() {
  window.tolvaStarted = true;
  const main = frame('사직서 수리');
  if (!token) return stop(main, '서명 링크가 올바르지 않습니다. 받은 링크를 다시 열어 주세요.');
  try {
    render(main, await call('GET', api()));
  } catch (error) {
    stop(main, error.message);
  }
}

start();
