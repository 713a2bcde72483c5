// The worker's first-login card on the owner's worker screen: how to open the worker page (a QR
// and the link), how to register the phone at the counter, the login name, the first password
// while the worker has not changed it yet, and that it must be changed. The owner prints it or
// sends it: on a phone through the system's share sheet (a messenger app appears there), else
// the text is copied, and where even copying is not allowed (a page opened over plain http on
// the shop's network) it is shown selected to copy by hand.
//
//   import { openFirstLoginCard } from './first_login_card.js';
//   openFirstLoginCard(worker);   // a row of GET /api/workers
import { api } from './api.js';
import { h, fill, notice, showNotice, showError, ensureStylesheet } from './ui.js';
import { formatPhone } from './checks.js';
import { shareOrCopy } from './share.js';

// The card as text, for a message.
export function firstLoginText(card) {
  const lines = [
    `[Tolva] ${card.workerName}님 근무 관리 첫 로그인 안내`,
    `1. 근로자 페이지: ${card.workerUrl}`,
    `2. 로그인 계정: ${card.username}`,
    card.firstPassword ? `3. 처음 비밀번호: ${card.firstPassword}` : '3. 비밀번호: 이미 새 비밀번호로 바꾸셨습니다.',
    '처음 비밀번호로 로그인하면 새 비밀번호를 정해야 합니다. 새 비밀번호는 본인만 알게 하세요.',
    '출퇴근 휴대폰 등록: 매장 카운터 화면의 출퇴근 QR을 휴대폰 카메라로 찍고, 같은 계정과 비밀번호로 "이 휴대폰 등록하기"를 누르세요.',
  ];
  return lines.join('\n');
}

function cardBody(card) {
  const passwordLine = card.firstPassword
    ? h('dd', { class: 'first-password' }, card.firstPassword)
    : h('dd', {}, '근로자가 이미 새 비밀번호로 바꿨습니다.');
  return h('article', { class: 'first-login-card', 'aria-labelledby': 'first-login-title' },
    h('h2', { id: 'first-login-title' }, `${card.workerName}님 첫 로그인 안내`),
    h('div', { class: 'first-login-grid' },
      h('figure', { class: 'first-login-qr' },
        h('img', { src: card.workerQrDataUrl, alt: '근로자 페이지 QR 코드', width: 180, height: 180 }),
        h('figcaption', {}, '휴대폰 카메라로 찍으면 근로자 페이지가 열립니다.')),
      h('div', {},
        h('dl', { class: 'first-login-facts' },
          h('dt', {}, '근로자 페이지'), h('dd', {}, h('a', { href: card.workerUrl, class: 'first-login-link' }, card.workerUrl)),
          h('dt', {}, '로그인 계정'), h('dd', {}, card.username, h('span', { class: 'muted' }, ` (${formatPhone(card.username)})`)),
          h('dt', {}, '처음 비밀번호'), passwordLine),
        h('p', { class: 'first-login-must' }, '처음 비밀번호로 로그인하면 바로 새 비밀번호를 정해야 합니다. 처음 비밀번호로는 다른 기능을 쓸 수 없습니다.'))),
    h('h3', {}, '출퇴근 휴대폰 등록'),
    h('ol', { class: 'first-login-steps' },
      h('li', {}, '출근할 때 매장 카운터 화면의 출퇴근 QR을 휴대폰 카메라로 찍습니다.'),
      h('li', {}, '위의 로그인 계정과 비밀번호를 넣고 ‘이 휴대폰 등록하기’를 누릅니다. 처음 비밀번호라면 새 비밀번호도 함께 정합니다.'),
      h('li', {}, '다음부터는 QR만 찍으면 출퇴근이 기록됩니다.')));
}

export async function openFirstLoginCard(worker) {
  ensureStylesheet('first-login');
  const dialog = h('dialog', { class: 'dialog first-login-dialog', 'aria-labelledby': 'first-login-title' });
  const box = notice();
  fill(dialog, h('p', { class: 'muted' }, '불러오는 중…'));
  document.body.append(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  dialog.showModal();
  let card;
  try {
    card = await api.get(`/api/workers/${encodeURIComponent(worker.id)}/first-login`);
  } catch (error) {
    fill(dialog, h('h2', { id: 'first-login-title' }, '첫 로그인 안내'), box,
      h('div', { class: 'actions' }, h('button', { type: 'button', class: 'secondary', onclick: () => dialog.close() }, '닫기')));
    showError(box, error);
    return;
  }
  const text = firstLoginText(card);
  const manual = h('div', { class: 'copy-by-hand', hidden: true },
    h('label', { for: 'first-login-text' }, matchMedia('(pointer: coarse)').matches
      ? '아래 안내문을 길게 눌러 복사한 뒤 메신저에 붙여 넣으세요.'
      : '아래 안내문이 선택되어 있습니다. Ctrl+C로 복사한 뒤 메신저에 붙여 넣으세요.'),
    h('textarea', { id: 'first-login-text', readonly: true, rows: 7 }, text));

  async function send() {
    const how = await shareOrCopy({ title: `${card.workerName}님 첫 로그인 안내`, text, url: card.workerUrl, copy: text });
    if (how === 'closed') return; // the owner closed the share sheet
    if (how !== 'failed') {
      showNotice(box, 'success', how === 'shared' ? '안내문을 보냈습니다.' : '안내문을 복사했습니다. 메신저에 붙여 넣어 보내세요.');
      // On a phone the card is taller than the screen: the answer shows above the buttons.
      actions.scrollIntoView({ block: 'nearest' });
      return;
    }
    manual.hidden = false;
    const area = manual.querySelector('textarea');
    area.focus();
    area.select();
  }

  function print() {
    document.body.classList.add('printing-first-login');
    window.addEventListener('afterprint', () => document.body.classList.remove('printing-first-login'), { once: true });
    window.print();
  }

  const actions = h('div', { class: 'actions first-login-actions' },
    h('button', { type: 'button', class: 'secondary', onclick: () => dialog.close() }, '닫기'),
    h('button', { type: 'button', class: 'secondary', onclick: print }, '인쇄'),
    h('button', { type: 'button', class: 'primary', onclick: send }, '보내기'));
  fill(dialog, cardBody(card), box, manual, actions);
}
