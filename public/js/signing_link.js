// The owner's view of a signing link just made: the QR code to show the worker's phone, the link
// with a copy button, its expiry, and a button that opens it on this device (for the owner's own
// signature). Used by the contract signing screen and the store screen.
import { h, fill, formatDateTime } from './ui.js';

// The owner's signing styles, loaded once by whichever screen shows a link first.
export function ensureSigningStyles() {
  if (document.querySelector('link[data-screen="signing"]')) return;
  document.head.append(h('link', { rel: 'stylesheet', href: 'css/signing-owner.css', dataset: { screen: 'signing' } }));
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // No clipboard permission (plain http on a LAN address): select the text for a manual copy.
    return false;
  }
}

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
  return h('div', { class: 'card signing-link', 'aria-label': title },
    h('h3', {}, title),
    note && h('p', { class: 'small' }, note),
    h('div', { class: 'signing-link-body' },
      h('img', { class: 'signing-qr', src: answer.qrDataUrl, alt: `${title} QR 코드`, width: 200, height: 200 }),
      h('div', { class: 'signing-link-text' },
        input,
        h('div', { class: 'actions' }, copy,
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
