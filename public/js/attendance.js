// The worker's phone page, opened from the counter's QR code (attendance.html?token=...).
// A registered phone (its device token kept in this phone's storage) goes straight to the
// clock-in and clock-out buttons; an unknown phone registers itself with the worker's login,
// or takes a one-use login on a borrowed phone that leaves nothing behind. The code is good
// for a few seconds only: when it has run out, the page asks the worker to scan again.
// Location is sent only when this browser already allows it and answers at once; the page
// never asks for the permission.
import { ApiError } from './api.js';
import { h, fill, call, storage, timeOf, ACTION_LABELS, REASONS } from './attendance_common.js';

// Dates as every other page writes them: 2026.03.05.
const dotDate = (iso) => String(iso || '').slice(0, 10).replaceAll('-', '.');

const DEVICE_KEY = 'tolva.attendance.device';
const USERNAME_KEY = 'tolva.attendance.username'; // not secret: spares typing after a rescan
const LOCATION_WAIT_MS = 800;

const root = document.getElementById('attendance');
const token = new URLSearchParams(location.search).get('token') || '';
const base = `/api/attendance/${encodeURIComponent(token)}`;
let storeName = '';

function page(...children) {
  fill(root,
    h('header', { class: 'phone-head' }, h('span', { class: 'brand' }, 'Tolva 출퇴근'), h('span', { class: 'store' }, storeName)),
    ...children);
}

function notice() {
  return h('div', { class: 'notice', role: 'alert', hidden: true });
}

function say(box, error) {
  box.className = 'notice notice-error';
  box.textContent = error.message;
  box.hidden = false;
}

function isCodeProblem(error) {
  return error instanceof ApiError && error.status === 400 && /출퇴근 QR/.test(error.message);
}

// The code ran out or was never valid: only a new scan helps.
function showScanAgain(message, extra) {
  page(h('section', { class: 'phone-card result stop', role: 'alert' },
    h('div', { class: 'mark', 'aria-hidden': 'true' }, '⟳'),
    h('h1', {}, '카운터의 QR 코드를 다시 찍어 주세요'),
    h('p', {}, message),
    extra && h('p', { class: 'muted' }, extra)));
}

function showUnreachable(error, retry) {
  page(h('section', { class: 'phone-card' },
    h('h1', {}, '연결할 수 없습니다'),
    h('p', {}, error.message),
    h('button', { type: 'button', class: 'primary', onclick: retry }, '다시 시도')));
}

function failed(error, retry) {
  if (isCodeProblem(error)) showScanAgain(error.message);
  else if (error instanceof ApiError && error.status === 0) showUnreachable(error, retry);
  else return false;
  return true;
}

async function start() {
  if (!token) {
    showScanAgain('이 주소에는 출퇴근 QR 정보가 없습니다.');
    return;
  }
  const device = storage.get(DEVICE_KEY);
  let context;
  try {
    context = await call('GET', base, { device });
  } catch (error) {
    if (!failed(error, start)) showScanAgain(error.message);
    return;
  }
  storeName = context.storeName || '';
  if (context.recognizedWorker) {
    showClock({ worker: context.recognizedWorker, contracts: context.contracts || [] });
  } else {
    showIdentify(device ? '이 휴대폰은 이 매장에서 확인되지 않습니다. 다시 등록하거나 1회 본인인증으로 기록하세요.' : '');
  }
}

// ---- who is this ----------------------------------------------------------------------------------

function loginFields(prefix) {
  const username = h('input', { id: `${prefix}-username`, name: 'username', autocomplete: 'username',
    inputmode: 'text', value: storage.get(USERNAME_KEY), placeholder: '010-0000-0000 또는 이름' });
  const password = h('input', { id: `${prefix}-password`, name: 'password', type: 'password',
    autocomplete: 'current-password' });
  return {
    username, password,
    nodes: [
      h('div', { class: 'field' }, h('label', { for: `${prefix}-username` }, '전화번호(또는 이름)'), username),
      h('div', { class: 'field' }, h('label', { for: `${prefix}-password` }, '비밀번호'), password),
    ],
  };
}

function showIdentify(message = '', tab = 'register') {
  const register = loginFields('register');
  const replace = h('input', { type: 'checkbox', name: 'replaceExisting', checked: true });
  const registerBox = notice();
  const registerButton = h('button', { type: 'submit', class: 'primary' }, '이 휴대폰 등록하기');
  // A first password registers only together with the new password chosen here.
  const fresh = h('input', { id: 'register-new-password', name: 'newPassword', type: 'password', autocomplete: 'new-password' });
  const confirm = h('input', { id: 'register-confirm-password', name: 'confirmPassword', type: 'password', autocomplete: 'new-password' });
  // Added to the form only when the server asks for them (a first password).
  const newPasswordFields = h('div', { class: 'new-password-fields' },
    h('p', {}, '처음 비밀번호는 새 비밀번호를 정할 때만 쓸 수 있습니다. 앞으로 쓸 비밀번호를 정하세요.'),
    h('div', { class: 'field' }, h('label', { for: 'register-new-password' }, '새 비밀번호 (4자리 이상)'), fresh),
    h('div', { class: 'field' }, h('label', { for: 'register-confirm-password' }, '새 비밀번호 확인'), confirm));
  const registerForm = h('form', { novalidate: true, 'aria-label': '휴대폰 등록' },
    h('p', {}, '처음 한 번만 근로자 계정으로 로그인하면, 다음부터는 QR만 찍으면 됩니다.'),
    ...register.nodes,
    h('label', { class: 'choice' }, replace,
      h('span', {}, '전에 등록한 다른 휴대폰은 해제', h('small', {}, '휴대폰을 바꾼 경우 그대로 두세요.'))),
    registerBox, registerButton);
  registerForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    registerButton.disabled = true;
    try {
      const body = { username: register.username.value.trim(), password: register.password.value, replaceExisting: replace.checked };
      if (newPasswordFields.isConnected) Object.assign(body, { newPassword: fresh.value, confirmPassword: confirm.value });
      const answer = await call('POST', `${base}/device`, { body });
      storage.set(DEVICE_KEY, answer.deviceToken);
      storage.set(USERNAME_KEY, register.username.value.trim());
      await afterRegistration(answer.worker);
    } catch (error) {
      if (error instanceof ApiError && error.status === 403 && !newPasswordFields.isConnected) {
        register.nodes[register.nodes.length - 1].after(newPasswordFields);
        fresh.focus();
      }
      if (!failed(error, () => showIdentify('', 'register'))) say(registerBox, error);
      registerButton.disabled = false;
    }
  });

  const borrowed = loginFields('temporary');
  const temporaryBox = notice();
  const temporaryButton = h('button', { type: 'submit', class: 'primary' }, '본인 확인하고 기록하기');
  const temporaryForm = h('form', { novalidate: true, 'aria-label': '1회 본인인증' },
    h('p', {}, '내 휴대폰이 없을 때, 다른 사람의 휴대폰으로 이번 한 번만 기록합니다. 이 휴대폰에는 아무것도 남지 않습니다.'),
    ...borrowed.nodes, temporaryBox, temporaryButton);
  borrowed.username.value = '';
  temporaryForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    temporaryButton.disabled = true;
    try {
      const answer = await call('POST', `${base}/temporary`, { body: {
        username: borrowed.username.value.trim(), password: borrowed.password.value } });
      showClock({ worker: answer.worker, contracts: answer.contracts || [], temporaryToken: answer.temporaryToken });
    } catch (error) {
      if (!failed(error, () => showIdentify('', 'temporary'))) say(temporaryBox, error);
      temporaryButton.disabled = false;
    }
  });

  const tabs = [
    { id: 'register', label: '내 휴대폰 등록', form: registerForm },
    { id: 'temporary', label: '1회 본인인증', form: temporaryForm },
  ];
  const buttons = tabs.map((t) => h('button', { type: 'button', role: 'tab', 'aria-selected': String(t.id === tab),
    onclick: () => select(t.id) }, t.label));
  const card = h('section', { class: 'phone-card' });
  function select(id) {
    tabs.forEach((t, i) => buttons[i].setAttribute('aria-selected', String(t.id === id)));
    fill(card, tabs.find((t) => t.id === id).form);
  }
  page(
    h('section', {},
      h('h1', {}, '누구의 휴대폰인가요?'),
      message && h('div', { class: 'notice notice-warning', role: 'status' }, message)),
    h('div', { class: 'tabs', role: 'tablist' }, buttons),
    card);
  select(tab);
}

async function afterRegistration(worker) {
  // The code may have run out while the worker typed; the phone is registered either way.
  try {
    const context = await call('GET', base, { device: storage.get(DEVICE_KEY) });
    showClock({ worker: context.recognizedWorker || worker, contracts: context.contracts || [], registered: true });
  } catch (error) {
    if (isCodeProblem(error)) {
      showScanAgain(error.message, `${worker.name}님의 휴대폰이 등록되었습니다. QR을 다시 찍으면 바로 출퇴근할 수 있습니다.`);
    } else {
      throw error;
    }
  }
}

// ---- clock in, clock out --------------------------------------------------------------------------

// The position only when the browser gives it at once without asking the worker anything.
async function quickLocation() {
  try {
    if (!navigator.geolocation || !navigator.permissions) return null;
    const permission = await navigator.permissions.query({ name: 'geolocation' });
    if (permission.state !== 'granted') return null;
    return await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(null), LOCATION_WAIT_MS);
      navigator.geolocation.getCurrentPosition(
        (p) => { clearTimeout(timer); resolve({ latitude: String(p.coords.latitude), longitude: String(p.coords.longitude) }); },
        () => { clearTimeout(timer); resolve(null); },
        { maximumAge: 120000, timeout: LOCATION_WAIT_MS, enableHighAccuracy: false });
    });
  } catch {
    return null;
  }
}

function showClock({ worker, contracts, temporaryToken = '', registered = false }) {
  const box = notice();
  let contractChoice = null;
  if (contracts.length > 1) {
    contractChoice = h('div', { class: 'choices', role: 'radiogroup', 'aria-label': '계약 선택' },
      contracts.map((c, i) => h('label', { class: 'choice' },
        h('input', { type: 'radio', name: 'contractId', value: c.id, checked: i === 0 }),
        h('span', {}, c.title, h('small', {}, `${dotDate(c.start_date)} 부터${c.end_date ? ` ${dotDate(c.end_date)} 까지` : ''}`)))));
  }
  const reason = h('select', { id: 'reason', name: 'reasonType' }, REASONS.map((r) => h('option', { value: r.value }, r.label)));
  const memo = h('textarea', { id: 'memo', name: 'memo', rows: 2, placeholder: '사장님께 남길 말 (선택)' });
  const inButton = h('button', { type: 'button', class: 'in' }, '출근');
  const outButton = h('button', { type: 'button', class: 'out' }, '퇴근');

  async function record(action) {
    inButton.disabled = true;
    outButton.disabled = true;
    box.hidden = true;
    try {
      const body = { action, reasonType: reason.value, memo: memo.value };
      const chosen = contractChoice?.querySelector('input:checked')?.value || contracts[0]?.id || '';
      if (chosen) body.contractId = chosen;
      if (temporaryToken) body.temporaryToken = temporaryToken;
      const position = await quickLocation();
      if (position) Object.assign(body, position);
      const answer = await call('POST', base, { body, device: temporaryToken ? '' : storage.get(DEVICE_KEY) });
      showResult(answer, Boolean(temporaryToken));
    } catch (error) {
      if (!failed(error, () => showClock({ worker, contracts, temporaryToken }))) say(box, error);
      inButton.disabled = false;
      outButton.disabled = false;
    }
  }
  inButton.addEventListener('click', () => record('clock_in'));
  outButton.addEventListener('click', () => record('clock_out'));

  page(
    h('section', { class: 'phone-card' },
      h('h1', {}, `${worker.name}님`),
      registered && h('div', { class: 'notice notice-success', role: 'status' }, '이 휴대폰이 등록되었습니다. 다음부터는 QR만 찍으면 됩니다.'),
      temporaryToken && h('div', { class: 'notice notice-info', role: 'status' }, '1회 본인인증: 이번 기록 한 번에만 쓰입니다.'),
      contracts.length === 1 && h('p', { class: 'muted' }, contracts[0].title),
      contracts.length === 0 && h('p', { class: 'muted' }, '오늘 해당하는 계약이 없어도 기록할 수 있습니다.'),
      contractChoice),
    h('div', { class: 'clock-buttons' }, inButton, outButton),
    box,
    h('details', { class: 'extra-info phone-card' },
      h('summary', {}, '사유·메모 남기기 (선택)'),
      h('div', { class: 'field' }, h('label', { for: 'reason' }, '사유'), reason),
      h('div', { class: 'field' }, h('label', { for: 'memo' }, '메모'), memo)));
}

function showResult(answer, temporary) {
  const label = ACTION_LABELS[answer.action] || answer.action;
  page(h('section', { class: 'phone-card result ok', role: 'status' },
    h('div', { class: 'mark', 'aria-hidden': 'true' }, '✓'),
    h('h1', {}, `${label} 기록 완료`),
    h('div', { class: 'time' }, timeOf(answer.recordedAt)),
    h('p', { class: 'who' }, `${answer.workerName}님`),
    h('p', { class: 'muted' }, temporary ? '1회 본인인증은 이 기록으로 끝났습니다. 이 화면은 닫아도 됩니다.' : '이 화면은 닫아도 됩니다.')));
}

start();
