// The shop counter's page: log in as the owner or a worker of the store, pick the store, then
// show the attendance code and today's board until someone closes the page. The code is
// renewed every RENEW_MS, well inside its 15 seconds; when the server cannot be reached the page
// says so, retries with growing pauses, and hides a code that has run out instead of showing it.
// After a server restart the bearer session is gone: the page logs in again with the login it
// was given, which it keeps in this page's memory only (never in the browser's storage).
import { ApiError } from './api.js';
import { h, fill, call, storage, timeOf, ACTION_LABELS, SOURCE_LABELS } from './attendance_common.js';

const TOKEN_KEY = 'tolva.counter.token';
const STORE_KEY = 'tolva.counter.storeId';
const CODE_LIFETIME_MS = 14000; // the server keeps a code between 14 and 15 seconds
const RENEW_MS = 9000;
const BOARD_MS = 5000;
const MAX_RETRY_MS = 15000;

const root = document.getElementById('counter');
const state = {
  token: storage.get(TOKEN_KEY),
  login: null, // { username, password } of this page's own login, in memory only
  user: null,
  stores: [],
  store: null,
  code: null,
  codeReceivedAt: 0,
  board: null,
  serverOffsetMs: 0,
  failures: 0,
  run: 0, // each counter view has its own timers; a new view stops the old ones
};
let view = null;

// ---- calls ----------------------------------------------------------------------------------

class LoginNeeded extends Error {}

// A call with the counter's session. A 401 logs in again once with the page's own login;
// without one (or when it is refused) the login form comes back.
async function counterCall(method, path, body) {
  try {
    return await call(method, path, { body, token: state.token });
  } catch (error) {
    if (!(error instanceof ApiError) || error.status !== 401) throw error;
    if (!state.login) throw new LoginNeeded('로그인이 필요합니다.');
    try {
      await logIn(state.login.username, state.login.password);
    } catch (again) {
      if (again instanceof ApiError && again.status === 0) throw again;
      throw new LoginNeeded(again.message);
    }
    return call(method, path, { body, token: state.token });
  }
}

async function logIn(username, password) {
  const answer = await call('POST', '/api/auth/login', { body: { username, password } });
  // A worker's first password opens only the password change, which the worker page offers.
  if (answer.passwordChangeRequired) {
    throw new Error('처음 비밀번호를 바꾼 뒤 사용할 수 있습니다. 근로자 페이지(worker.html)에서 새 비밀번호를 정한 뒤 다시 로그인하세요.');
  }
  state.token = answer.token;
  state.login = { username, password };
  storage.set(TOKEN_KEY, answer.token);
}

function logOut(message) {
  state.run += 1;
  state.token = '';
  state.login = null;
  storage.remove(TOKEN_KEY);
  showLogin(message);
}

// ---- start, login, store choice ---------------------------------------------------------------

async function start() {
  state.run += 1;
  const run = state.run;
  if (!state.token) {
    showLogin();
    return;
  }
  let context;
  try {
    context = await counterCall('GET', '/api/counter-context');
  } catch (error) {
    if (error instanceof LoginNeeded) {
      showLogin(state.login ? error.message : '');
      return;
    }
    // The server is not there yet: keep trying without a person at the counter.
    showWaiting(error.message);
    setTimeout(() => { if (run === state.run) start(); }, retryDelay());
    return;
  }
  state.failures = 0;
  state.user = context.user;
  state.stores = context.stores || [];
  const saved = state.stores.find((s) => s.id === storage.get(STORE_KEY));
  if (saved) runCounter(saved);
  else if (state.stores.length === 1) runCounter(state.stores[0]);
  else showStoreChoice();
}

function showWaiting(message) {
  state.failures += 1;
  fill(root, h('main', { class: 'center-page' },
    h('div', { class: 'card narrow' },
      h('h1', { class: 'brand-title' }, 'Tolva'),
      h('div', { class: 'notice notice-warning', role: 'status' }, `${message} 잠시 후 다시 연결합니다…`))));
}

function showLogin(message = '') {
  const box = h('div', { class: message ? 'notice notice-error' : 'notice', role: 'alert', hidden: !message }, message);
  const username = h('input', { id: 'counter-username', name: 'username', autocomplete: 'username',
    placeholder: '사장님 또는 근로자 전화번호' });
  const password = h('input', { id: 'counter-password', name: 'password', type: 'password', autocomplete: 'current-password' });
  const submit = h('button', { type: 'submit', class: 'primary wide' }, '로그인');
  const form = h('form', { class: 'login-form', novalidate: true },
    h('div', { class: 'field' }, h('label', { for: 'counter-username' }, '계정'), username),
    h('div', { class: 'field' }, h('label', { for: 'counter-password' }, '비밀번호'), password),
    box, submit);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    submit.disabled = true;
    try {
      await logIn(username.value.trim(), password.value);
      start();
    } catch (error) {
      box.className = 'notice notice-error';
      box.textContent = error.message;
      box.hidden = false;
      submit.disabled = false;
    }
  });
  fill(root, h('main', { class: 'center-page' },
    h('div', { class: 'card narrow' },
      h('h1', { class: 'brand-title' }, 'Tolva'),
      h('h2', {}, '매장 출퇴근 화면'),
      h('p', { class: 'muted' }, '사장님 계정이나 이 매장 근로자 계정으로 로그인하면 출퇴근 QR 코드와 오늘의 출근 현황이 나타납니다.'),
      form)));
  username.focus();
}

function showStoreChoice() {
  state.run += 1;
  fill(root, h('main', { class: 'center-page' },
    h('div', { class: 'card narrow' },
      h('h1', { class: 'brand-title' }, 'Tolva'),
      h('h2', {}, '매장 선택'),
      state.stores.length
        ? h('div', { class: 'store-choices' }, state.stores.map((store) =>
          h('button', { type: 'button', class: 'secondary', onclick: () => runCounter(store) }, store.store_name)))
        : h('div', { class: 'notice notice-info' },
          state.user?.role === 'owner' ? '등록된 매장이 없습니다. 사장님 화면에서 매장을 먼저 등록하세요.'
            : '이 계정이 배정된 매장이 없습니다.'),
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'link', onclick: () => logOut('로그아웃했습니다.') }, '로그아웃')))));
}

// ---- the counter ------------------------------------------------------------------------------

function retryDelay() {
  return Math.min(1000 * 2 ** Math.max(0, state.failures - 1), MAX_RETRY_MS);
}

function runCounter(store) {
  state.run += 1;
  const run = state.run;
  state.store = store;
  state.code = null;
  state.board = null;
  state.failures = 0;
  storage.set(STORE_KEY, store.id);
  buildView();
  const alive = () => run === state.run;

  // Each failure of either loop marks the page offline; the next success clears it.
  const failed = (error) => {
    if (!alive()) return false;
    if (error instanceof LoginNeeded) {
      logOut(error.message);
      return false;
    }
    if (error instanceof ApiError && error.status === 403) {
      storage.remove(STORE_KEY);
      start();
      return false;
    }
    state.failures += 1;
    showConnection(error.message);
    return true;
  };
  const succeeded = () => {
    state.failures = 0;
    showConnection('');
  };

  async function renew() {
    if (!alive()) return;
    try {
      const code = await counterCall('POST', '/api/counter-qr', { storeId: store.id });
      if (!alive()) return;
      state.code = code;
      state.codeReceivedAt = performance.now();
      succeeded();
      drawCode();
      setTimeout(renew, RENEW_MS);
    } catch (error) {
      if (failed(error)) setTimeout(renew, retryDelay());
    }
  }

  // `once`: a refresh after the owner's own record, beside the running loop.
  async function refreshBoard(once = false) {
    if (!alive()) return;
    try {
      const board = await counterCall('GET', `/api/counter-status?storeId=${encodeURIComponent(store.id)}`);
      if (!alive()) return;
      state.board = board;
      const serverMs = Date.parse(board.serverTime);
      if (Number.isFinite(serverMs)) state.serverOffsetMs = serverMs - Date.now();
      drawBoard();
      if (!once) setTimeout(refreshBoard, BOARD_MS);
    } catch (error) {
      if (failed(error) && !once) setTimeout(refreshBoard, Math.max(BOARD_MS, retryDelay()));
    }
  }

  const tick = () => {
    if (!alive()) return;
    drawTimer();
    drawClock();
    setTimeout(tick, 250);
  };
  view.refreshBoard = refreshBoard;
  renew();
  refreshBoard();
  tick();
}

function buildView() {
  const clock = h('div', { class: 'counter-clock', role: 'timer', 'aria-label': '서버 시각' });
  const connection = h('div', { class: 'connection', role: 'status', 'aria-live': 'polite', hidden: true });
  const image = h('img', { alt: '출퇴근 QR 코드', hidden: true });
  const cover = h('div', { class: 'qr-cover' }, 'QR 코드를 받는 중…');
  const bar = h('span', { style: 'width: 0%' });
  const remaining = h('span', {});
  const renewal = h('span', {});
  const scheduled = h('section', { 'aria-labelledby': 'board-scheduled' });
  const extras = h('section', { 'aria-labelledby': 'board-extras' });
  const recent = h('section', { class: 'recent', 'aria-labelledby': 'board-recent' });
  const isOwner = state.user?.role === 'owner';
  view = { clock, connection, image, cover, bar, remaining, renewal, scheduled, extras, recent, refreshBoard: null };

  fill(root, h('div', { class: 'counter-shell' },
    h('header', { class: 'counter-head' },
      h('span', { class: 'brand' }, 'Tolva'),
      h('h1', { class: 'counter-store' }, state.store.store_name),
      clock,
      h('div', { class: 'head-actions' },
        isOwner && h('button', { type: 'button', class: 'secondary', onclick: openBackupRecord }, '대체 기록'),
        state.stores.length > 1 && h('button', { type: 'button', class: 'secondary', onclick: showStoreChoice }, '매장 변경'),
        h('button', { type: 'button', class: 'link', onclick: () => logOut('로그아웃했습니다.') }, '로그아웃'))),
    connection,
    h('main', { class: 'counter-body' },
      h('section', { class: 'qr-panel', 'aria-label': '출퇴근 QR' },
        h('h2', {}, '휴대폰 카메라로 QR 코드를 찍어 출퇴근하세요'),
        h('div', { class: 'qr-frame' }, image, cover),
        h('div', { class: 'qr-timer' },
          h('div', { class: 'qr-bar', role: 'progressbar', 'aria-label': 'QR 코드 남은 시간' }, bar),
          h('div', { class: 'qr-count' }, remaining, renewal)),
        h('p', { class: 'qr-help' }, 'QR 코드는 몇 초마다 새로 바뀝니다. 찍은 뒤 휴대폰 화면에서 출근 또는 퇴근을 누르세요.')),
      h('div', { class: 'board' }, scheduled, extras, recent))));
  drawBoard();
}

function codeLeftMs() {
  if (!state.code) return 0;
  return CODE_LIFETIME_MS - (performance.now() - state.codeReceivedAt);
}

function drawCode() {
  if (!view || !state.code) return;
  view.image.src = state.code.qrDataUrl;
  view.image.dataset.url = state.code.attendanceUrl;
  drawTimer();
}

function drawTimer() {
  if (!view) return;
  const left = codeLeftMs();
  const usable = left > 1000; // a code about to run out is no use to a phone still focusing
  view.image.hidden = !usable;
  view.cover.hidden = usable;
  if (!usable) {
    view.cover.textContent = state.failures ? '서버에 다시 연결하는 중입니다. 잠시만 기다리세요…' : '새 QR 코드를 받는 중…';
  }
  const seconds = Math.max(0, Math.ceil(left / 1000));
  view.bar.style.width = usable ? `${Math.min(100, (left / CODE_LIFETIME_MS) * 100)}%` : '0%';
  view.bar.parentElement.classList.toggle('low', left < 5000);
  view.remaining.textContent = usable ? `남은 시간 ${seconds}초` : '';
  const untilRenewal = Math.max(0, Math.ceil((RENEW_MS - (performance.now() - state.codeReceivedAt)) / 1000));
  view.renewal.textContent = usable ? (untilRenewal > 0 ? `${untilRenewal}초 후 새 코드` : '새 코드 받는 중') : '';
}

function drawClock() {
  if (!view || !state.board) return;
  // Korean time, whatever zone this device is set to.
  const now = new Date(Date.now() + state.serverOffsetMs + 9 * 3600 * 1000);
  const two = (n) => String(n).padStart(2, '0');
  view.clock.textContent = `${two(now.getUTCHours())}:${two(now.getUTCMinutes())}:${two(now.getUTCSeconds())}`;
}

function showConnection(message) {
  if (!view) return;
  view.connection.hidden = !message;
  view.connection.className = message ? 'connection offline' : 'connection';
  view.connection.textContent = message ? `연결이 끊겼습니다. 다시 연결하는 중… (${message})` : '';
}

function drawBoard() {
  if (!view) return;
  const board = state.board;
  const list = (items, empty, item) => (items && items.length
    ? h('ul', {}, items.map(item)) : h('p', { class: 'empty' }, empty));
  const tone = (x) => h('span', { class: `tone tone-${x.tone} state` }, x.status);
  fill(view.scheduled,
    h('h2', { id: 'board-scheduled' }, '오늘 근무 예정', board && h('small', {}, board.date)),
    board ? list(board.scheduled, '오늘 예정된 근무가 없습니다.', (x) => h('li', {},
      h('span', { class: 'who' }, x.workerName),
      h('span', { class: 'when' }, `${x.start}–${x.end}`),
      tone(x))) : h('p', { class: 'empty' }, '불러오는 중…'));
  fill(view.extras,
    h('h2', { id: 'board-extras' }, '예정 외 출근'),
    board ? list(board.extras, '없습니다.', (x) => h('li', {}, h('span', { class: 'who' }, x.workerName), tone(x))) : null);
  fill(view.recent,
    h('h2', { id: 'board-recent' }, '최근 기록'),
    board ? list(board.recent.slice(0, 8), '아직 기록이 없습니다.', (r) => h('li', {},
      h('span', { class: 'when' }, board.date === r.work_date ? timeOf(r.recorded_at) : `${r.work_date.slice(5)} ${timeOf(r.recorded_at).slice(0, 5)}`),
      h('span', { class: 'who' }, r.worker_name),
      h('span', {}, ACTION_LABELS[r.action] || r.action),
      h('span', { class: 'tag state' }, [r.reasonLabel, r.source === 'temporary_login' ? SOURCE_LABELS[r.source] : '']
        .filter(Boolean).join(' · ')))) : null);
}

// ---- the owner's backup record ------------------------------------------------------------------

function openBackupRecord() {
  const workers = state.board?.workers || [];
  const dialog = h('dialog', { class: 'dialog', 'aria-labelledby': 'backup-title' });
  const box = h('div', { class: 'notice', role: 'alert', hidden: true });
  const worker = h('select', { id: 'backup-worker', name: 'workerId' },
    h('option', { value: '' }, '근로자를 선택하세요'),
    workers.map((w) => h('option', { value: w.id }, w.name)));
  const memo = h('textarea', { id: 'backup-memo', name: 'memo', rows: 3,
    placeholder: '예: 휴대폰 배터리 방전, 휴대폰 분실' });
  const submit = h('button', { type: 'submit', class: 'primary' }, '기록');
  const form = h('form', { novalidate: true },
    h('p', { class: 'dialog-message' }, '근로자가 휴대폰을 쓸 수 없을 때 사장님이 대신 출퇴근을 기록합니다. 사유는 꼭 적어 주세요.'),
    h('div', { class: 'form-grid single' },
      h('div', { class: 'field' }, h('label', { for: 'backup-worker' }, '근로자'), worker),
      h('div', { class: 'field' }, h('span', { class: 'field-label' }, '구분'),
        h('div', { class: 'backup-actions', role: 'radiogroup', 'aria-label': '구분' },
          h('label', {}, h('input', { type: 'radio', name: 'action', value: 'clock_in', checked: true }), '출근'),
          h('label', {}, h('input', { type: 'radio', name: 'action', value: 'clock_out' }), '퇴근'))),
      h('div', { class: 'field' }, h('label', { for: 'backup-memo' }, '휴대폰을 쓸 수 없는 사유'), memo)),
    box,
    h('div', { class: 'actions' },
      h('button', { type: 'button', class: 'secondary', onclick: () => dialog.close() }, '취소'),
      submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    submit.disabled = true;
    try {
      const action = form.querySelector('input[name="action"]:checked')?.value || '';
      const answer = await counterCall('POST', '/api/counter-attendance',
        { storeId: state.store.id, workerId: worker.value, action, memo: memo.value });
      dialog.close();
      showConnection('');
      if (view?.refreshBoard) view.refreshBoard(true);
      flash(`${answer.workerName} ${ACTION_LABELS[answer.action]} 기록 ${timeOf(answer.recordedAt)}`);
    } catch (error) {
      box.className = 'notice notice-error';
      box.textContent = error.message;
      box.hidden = false;
    } finally {
      submit.disabled = false;
    }
  });
  fill(dialog, h('h2', { id: 'backup-title' }, '사장님 대체 기록'), form);
  document.body.append(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  dialog.showModal();
  worker.focus();
}

function flash(text) {
  if (!view) return;
  view.connection.hidden = false;
  view.connection.className = 'connection notice-success';
  view.connection.textContent = text;
  setTimeout(() => { if (view && view.connection.textContent === text) showConnection(''); }, 6000);
}

start();
