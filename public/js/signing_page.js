// What the signing pages that links open on a phone share: the token of the address, calls to the
// token endpoints (no login; the token is the credential), a signature pad drawn with a finger or
// a pen through pointer events and exported as a PNG data URL, the sheet that holds the pad,
// the page frame with its states, and the evidence list of the print layout.
import { send } from './api.js';
import { downloadFile } from './download.js';
import { h, fill, formatDateTime } from './ui.js';

export const params = new URLSearchParams(location.search);
export const token = params.get('token') || '';
export const printMode = params.get('print') === '1';

const UNREACHABLE = '서버에 연결할 수 없습니다. 인터넷 연결을 확인하고 다시 시도하세요.';

// JSON in and out of a token endpoint, without the owner's login; a refusal throws an Error with
// the server's message.
export const call = (method, path, body) => send(method, path, { body, token: '', unreachable: UNREACHABLE });

export const tokenPath = (prefix, rest = '') => `${prefix}/${encodeURIComponent(token)}${rest}`;

// "2026-03-05T09:00:00+09:00" -> "2026.03.05 09:00" in Korean time.
export const when = (value) => (value ? formatDateTime(value) : '—');

// ---- signature pad -----------------------------------------------------------------------------

// A canvas that takes strokes from a finger, a pen or a mouse. The bitmap follows the element's
// size and the screen's pixel ratio so lines stay sharp; strokes are kept so a resize redraws them.
export class SignaturePad {
  constructor(canvas) {
    this.canvas = canvas;
    this.strokes = [];
    this.current = null;
    canvas.style.touchAction = 'none';
    canvas.addEventListener('pointerdown', (e) => this.start(e));
    canvas.addEventListener('pointermove', (e) => this.move(e));
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) canvas.addEventListener(type, () => this.end());
    this.onchange = null;
  }

  resize() {
    const ratio = Math.max(window.devicePixelRatio || 1, 1);
    const { width, height } = this.canvas.getBoundingClientRect();
    if (!width || !height) return;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    this.redraw();
  }

  point(event) {
    const rect = this.canvas.getBoundingClientRect();
    return { x: (event.clientX - rect.left) / rect.width, y: (event.clientY - rect.top) / rect.height,
      p: event.pressure && event.pointerType === 'pen' ? event.pressure : 0.5 };
  }

  start(event) {
    if (event.button !== undefined && event.button > 0) return;
    event.preventDefault();
    this.canvas.setPointerCapture?.(event.pointerId);
    this.current = [this.point(event)];
    this.strokes.push(this.current);
    this.redraw();
  }

  move(event) {
    if (!this.current) return;
    event.preventDefault();
    const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
    for (const e of events.length ? events : [event]) this.current.push(this.point(e));
    this.redraw();
  }

  end() {
    if (!this.current) return;
    this.current = null;
    this.onchange?.();
  }

  redraw() {
    const ctx = this.canvas.getContext('2d');
    const { width, height } = this.canvas;
    ctx.clearRect(0, 0, width, height);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.strokeStyle = '#111';
    const base = Math.max(width / 160, 2.2);
    for (const stroke of this.strokes) {
      ctx.beginPath();
      ctx.lineWidth = base * (0.6 + stroke[0].p);
      stroke.forEach((pt, i) => (i ? ctx.lineTo(pt.x * width, pt.y * height) : ctx.moveTo(pt.x * width, pt.y * height)));
      if (stroke.length === 1) ctx.lineTo(stroke[0].x * width + 0.5, stroke[0].y * height + 0.5);
      ctx.stroke();
    }
  }

  clear() {
    this.strokes = [];
    this.current = null;
    this.redraw();
    this.onchange?.();
  }

  isEmpty() {
    return this.strokes.length === 0;
  }

  // The drawing as a PNG data URL, cut to the area of the strokes (with a margin) so the image
  // fills the signature spot of the document.
  toDataURL() {
    const { width, height } = this.canvas;
    let minX = width, minY = height, maxX = 0, maxY = 0;
    for (const stroke of this.strokes) {
      for (const pt of stroke) {
        minX = Math.min(minX, pt.x * width); maxX = Math.max(maxX, pt.x * width);
        minY = Math.min(minY, pt.y * height); maxY = Math.max(maxY, pt.y * height);
      }
    }
    const pad = Math.max(width / 40, 8);
    minX = Math.max(0, minX - pad); minY = Math.max(0, minY - pad);
    maxX = Math.min(width, maxX + pad); maxY = Math.min(height, maxY + pad);
    const out = document.createElement('canvas');
    out.width = Math.max(1, Math.round(maxX - minX));
    out.height = Math.max(1, Math.round(maxY - minY));
    out.getContext('2d').drawImage(this.canvas, minX, minY, out.width, out.height, 0, 0, out.width, out.height);
    return out.toDataURL('image/png');
  }
}

// A pad with its clear button, for pages that take one signature in place.
export function padField(label) {
  const canvas = h('canvas', { class: 'signature-canvas', 'aria-label': label, role: 'img' });
  const pad = new SignaturePad(canvas);
  const hint = h('span', { class: 'pad-hint' }, '여기에 손가락으로 서명하세요');
  const clear = h('button', { type: 'button', class: 'secondary pad-clear', onclick: () => pad.clear() }, '지우기');
  pad.onchange = () => { hint.hidden = !pad.isEmpty(); };
  const element = h('div', { class: 'pad-field' },
    h('div', { class: 'pad-label' }, h('strong', {}, label), clear),
    h('div', { class: 'pad-box' }, canvas, hint));
  requestAnimationFrame(() => pad.resize());
  window.addEventListener('resize', () => pad.resize());
  return { element, pad };
}

// A bottom sheet with a pad for one signature spot. Resolves with the PNG data URL, or null when
// the signer closes it.
export function signatureSheet({ title, description }) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'sheet', 'aria-labelledby': 'sheet-title' });
    const { element, pad } = padField('서명');
    const error = h('p', { class: 'field-error', hidden: true }, '서명을 그려 주세요.');
    let result = null;
    const use = h('button', { type: 'button', class: 'primary' }, '이 서명 사용');
    use.addEventListener('click', () => {
      if (pad.isEmpty()) {
        error.hidden = false;
        return;
      }
      result = pad.toDataURL();
      dialog.close();
    });
    fill(dialog,
      h('h2', { id: 'sheet-title' }, title),
      description && h('p', { class: 'muted small sheet-context' }, description),
      element, error,
      h('div', { class: 'actions' }, h('button', { type: 'button', class: 'secondary', onclick: () => dialog.close() }, '취소'), use));
    dialog.addEventListener('close', () => { dialog.remove(); resolve(result); });
    document.body.append(dialog);
    dialog.showModal();
    requestAnimationFrame(() => pad.resize());
  });
}

// ---- page frame --------------------------------------------------------------------------------

// The page's main column: a title bar and the area the page fills.
export function frame(title) {
  document.title = `${title} - Tolva`;
  const main = h('main', { class: 'sign-main' });
  const root = document.getElementById('app');
  fill(root, h('header', { class: 'sign-header' }, h('span', { class: 'brand' }, 'Tolva'), h('span', {}, title)), main);
  return main;
}

export function message(kind, text) {
  return h('div', { class: `notice notice-${kind}`, role: kind === 'error' ? 'alert' : 'status' }, text);
}

// A page that cannot go on: the message in place of everything else.
// A page that cannot go on (an expired or unknown link) still names itself in its one heading.
export function stop(main, text) {
  fill(main, h('div', { class: 'card sign-card' }, h('h1', {}, '서명 링크를 열 수 없습니다'), message('error', text)));
}

// The signer's typed name.
export function nameField(label, value, hint) {
  const input = h('input', { type: 'text', name: 'signerName', autocomplete: 'name', value: value || '', required: true });
  const element = h('div', { class: 'field' }, h('label', {}, label, h('span', { class: 'required' }, ' *'), input),
    hint && h('span', { class: 'hint' }, hint));
  return { element, input };
}

// The card of a page that signs once: the typed name, the pad and the button. The drawing goes to
// `api` with the name, and `onSigned` gets the page's state read again from `api`. `nameMessage`:
// the refusal of an empty name, for pages that ask before sending; `before`: what the card shows
// above the name.
export function signatureCard({ api, nameLabel, name, nameHint, padLabel, submitLabel, nameMessage, before = [], onSigned }) {
  const box = h('div', {});
  const { element: nameEl, input } = nameField(nameLabel, name, nameHint);
  const { element: padEl, pad } = padField(padLabel);
  const submit = h('button', { type: 'button', class: 'primary sign-submit' }, submitLabel);
  submit.addEventListener('click', async () => {
    fill(box);
    if (nameMessage && !input.value.trim()) return fill(box, message('error', nameMessage));
    if (pad.isEmpty()) return fill(box, message('error', '서명을 그려 주세요.'));
    submit.disabled = true;
    try {
      await call('POST', api, { signerName: input.value, signatureDataUrl: pad.toDataURL() });
      await onSigned(await call('GET', api));
    } catch (error) {
      fill(box, message('error', error.message));
      submit.disabled = false;
    }
  });
  return h('div', { class: 'card sign-card sign-finish' }, ...before, nameEl, padEl, box, h('div', { class: 'actions' }, submit));
}

// Starts a page that works through one link: its frame, then `render(main, signing)` with the
// state `api` answers, or the message of a missing token or a refusal.
export async function startSigningPage(title, api, render) {
  window.tolvaStarted = true;
  const main = frame(title);
  if (!token) return stop(main, '서명 링크가 올바르지 않습니다. 받은 링크를 다시 열어 주세요.');
  try {
    render(main, await call('GET', api));
  } catch (error) {
    stop(main, error.message);
  }
}

// ---- evidence (the last page of a printed contract) --------------------------------------------

// rows: [{ role, name, times: [[label, value]], userAgent, remoteAddr, contentHash }]
export function evidencePage(rows, note) {
  return h('section', { class: 'evidence-page', 'aria-label': '전자서명 증빙' },
    h('h2', {}, '전자서명 증빙'),
    note && h('p', { class: 'evidence-note' }, note),
    rows.map((r) => h('div', { class: 'evidence-block' },
      h('h3', {}, `${r.role}: ${r.name || '—'}`),
      h('dl', {},
        r.times.flatMap(([label, value]) => [h('dt', {}, label), h('dd', {}, value ? formatDateTime(value) : '—')]),
        h('dt', {}, '접속 주소'), h('dd', {}, r.remoteAddr || '—'),
        h('dt', {}, '브라우저'), h('dd', { class: 'evidence-wrap' }, r.userAgent || '—'),
        h('dt', {}, '문서 해시 (SHA-256)'), h('dd', { class: 'evidence-wrap evidence-hash' }, r.contentHash || '—')))));
}

// Saves a download from a same-origin address under the given name. A refused download throws
// the server's message.
export function download(path, filename) {
  return downloadFile(path, filename, { token: '', unreachable: UNREACHABLE, refused: '파일을 내려받지 못했습니다.', name: filename });
}
