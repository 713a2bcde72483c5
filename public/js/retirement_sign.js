// The owner's acceptance of a resignation letter (retirement-sign.html?token=…), on a phone or
// a PC: the letter as the worker signed it, then the owner's typed name and signature. Signing
// fixes the retirement: the worker's contracts end on the retirement date, and on that date the
// worker is retired.
import { h, fill, formatDate } from './ui.js';
import { tokenPath, when, message, stop, signatureCard, startSigningPage } from './signing_page.js';
import { letterDocument } from './resignation_letter.js';

const api = () => tokenPath('/api/retirement-signing');

function doneNote(signing) {
  if (signing.status === 'processed') {
    return `사직서를 수리했습니다. ${signing.worker?.name || '근로자'}님은 ${formatDate(signing.retirementDate)}자로 퇴직 처리되었습니다.`;
  }
  return `사직서를 수리했습니다. ${signing.worker?.name || '근로자'}님은 ${formatDate(signing.retirementDate)}에 퇴직 처리됩니다.`;
}

function render(main, signing) {
  const doc = letterDocument(signing);
  if (signing.status === 'approved' || signing.status === 'processed') {
    fill(main, h('div', { class: 'card sign-card sign-done' }, message('success', doneNote(signing)),
      h('p', { class: 'small muted' }, `대표자 서명: ${when(signing.signedAt)}`)), doc);
    return;
  }
  if (signing.status !== 'owner_pending') return stop(main, '취소·반려되었거나 사용할 수 없는 사직서입니다.');
  if (signing.expired) return stop(main, '퇴직 승인 링크의 유효기간이 지났습니다. Tolva에서 다시 만들어 주세요.');
  const card = signatureCard({
    api: api(),
    nameLabel: '대표자 성명',
    name: signing.store?.ownerName,
    nameHint: '매장정보에 등록된 대표자 성명과 같게 입력하세요.',
    padLabel: '대표자 서명',
    submitLabel: '서명하고 사직서 수리',
    nameMessage: '대표자 성명을 입력해 주세요.',
    onSigned: (next) => { render(main, next); window.scrollTo(0, 0); },
  });
  fill(main,
    h('div', { class: 'card sign-card sign-summary' },
      h('h1', {}, '사직서 수리'),
      h('p', { class: 'sign-intro' },
        `${signing.worker?.name || '근로자'}님이 ${formatDate(signing.retirementDate)} 퇴직을 희망하는 사직서를 제출했습니다. `
        + '내용을 확인하고 서명하면 사직서가 수리되고, 근로계약이 퇴직일에 끝나며 퇴직일 다음 근무표가 지워집니다.'),
      h('p', { class: 'small muted' }, `서명 기한: ${when(signing.expiresAt)}`)),
    doc,
    card);
}

startSigningPage('사직서 수리', api(), render);
