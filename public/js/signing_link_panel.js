// The owner's view of a signing link just made: the QR code to show the worker's phone, the link
// with a copy button (and, where the browser has a share sheet, a button that sends it to a
// messenger), its expiry, and a button that opens it on this device (for the owner's own
// signature). Used by the contract signing screen and the store screen.
import { h, fill, formatDateTime, ensureStylesheet } from './ui.js';
import { canShare, copyText, shareOrCopy } from './share.js';

// The owner's signing styles, loaded once by whichever screen shows a link first.
export const ensureSigningStyles = () => ensureStylesheet('signing-owner');

// answer: { signingUrl, qrDataUrl, expiresAt }; title: what the link is for; note: one line for
// the owner (who scans it, what happens next).
export function signingLinkPanel({ title, answer, note, openHere = false }) {
  ensureSigningStyles();
  const input = h('input', { type: 'text', readonly: true, value: answer.signingUrl, class: 'signing-url',
    'aria-label': '서명 링크', onfocus: (e) => e.target.select() });
  const state = h('span', { class: 'small muted copy-state', role: 'status' });
  const copy = h('button', { type: 'button', class: 'secondary copy-link' }, '링크 복사');
  copy.addEventListener('click', async () => {
    const done = await copyText(answer.signingUrl);
    if (!done) input.select();
    fill(state, done ? '복사했습니다.' : '링크를 길게 눌러 복사하세요.');
  });
  const shared = { title, text: note ? `${title}\n${note}` : title, url: answer.signingUrl };
  const send = canShare(shared) && h('button', { type: 'button', class: 'primary share-link' }, '보내기');
  if (send) {
    send.addEventListener('click', async () => {
      const how = await shareOrCopy({ ...shared, copy: answer.signingUrl });
      if (how === 'failed') input.select();
      const said = { shared: '보냈습니다.', copied: '링크를 복사했습니다. 메신저에 붙여 넣어 보내세요.', failed: '링크를 길게 눌러 복사하세요.' };
      fill(state, said[how] || '');
    });
  }
  return h('div', { class: 'card signing-link', 'aria-label': title },
    h('h3', {}, title),
    note && h('p', { class: 'small' }, note),
    h('div', { class: 'signing-link-body' },
      h('img', { class: 'signing-qr', src: answer.qrDataUrl, alt: `${title} QR 코드`, width: 200, height: 200 }),
      h('div', { class: 'signing-link-text' },
        input,
        h('div', { class: 'actions' }, send, copy,
          openHere && h('a', { class: 'button-link', href: sameOrigin(answer.signingUrl), target: '_blank', rel: 'noopener' }, '이 기기에서 열기')),
        state,
        h('p', { class: 'small muted' }, `유효기간: ${formatDateTime(answer.expiresAt)}까지`))));
}

// The link as this browser reaches the server: the shared link names the LAN (or public) address
// for phones, which the PC itself may not reach when the server listens on 127.0.0.1 only.
function sameOrigin(url) {
  try {
    const link = new URL(url, location.href);
    return `${location.origin}${link.pathname}${link.search}`;
  } catch {
    return url;
  }
}

// The panel in a modal dialog with a close button; resolves when it closes.
export function linkDialog(options) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'dialog link-dialog', 'aria-label': options.title });
    fill(dialog, signingLinkPanel(options),
      h('div', { class: 'actions' }, h('button', { type: 'button', class: 'primary', onclick: () => dialog.close() }, '닫기')));
    dialog.addEventListener('close', () => { dialog.remove(); resolve(); });
    document.body.append(dialog);
    dialog.showModal();
  });
}
