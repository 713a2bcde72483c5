// The public demo's banner on the owner page: that the data resets and when, the one-click
// login while the login shows, and the extension of the time until the next reset. Outside demo
// mode it adds nothing. It sits above the page's own content, so re-renders leave it alone.
import { getToken, setToken, send } from './api.js';
import { h, fill, ensureStylesheet } from './ui.js';

const REFRESH_MS = 30_000;

let status = null;
let banner = null;
let message = '';

// Asked without the login, which the status does not need (a stale token must not end the page).
function readStatus() {
  return send('GET', '/api/demo/status', { token: '' });
}

function resetText() {
  if (!status.nextResetAt) return '데이터는 주기적으로 초기화됩니다.';
  const next = new Date(status.nextResetAt);
  const minutes = Math.max(0, Math.ceil((next.getTime() - Date.now()) / 60000));
  const clock = next.toLocaleTimeString('ko-KR', { hour: '2-digit', minute: '2-digit', timeZone: 'Asia/Seoul' });
  return minutes > 0
    ? `데이터는 ${clock}에 초기화됩니다 (약 ${minutes}분 남음).`
    : '데이터가 곧 초기화됩니다.';
}

async function demoLogin(button) {
  button.disabled = true;
  try {
    const data = await send('POST', '/api/auth/demo', { body: {}, token: '' });
    if (!data || !data.token) throw new Error('로그인 응답에 토큰이 없습니다.');
    setToken(data.token);
    location.reload();
  } catch (error) {
    message = `데모 로그인에 실패했습니다: ${error.message}`;
    button.disabled = false;
    render();
  }
}

async function extend(button) {
  button.disabled = true;
  try {
    status = await send('POST', '/api/demo/extend', { body: {}, token: getToken() });
    message = '사용 시간을 연장했습니다.';
  } catch (error) {
    message = `연장하지 못했습니다: ${error.message}`;
  }
  render();
}

function render() {
  if (!banner || !status) return;
  const loginShown = Boolean(document.querySelector('.login-form'));
  const action = loginShown
    ? h('button', { type: 'button', class: 'primary small', onclick: (e) => demoLogin(e.currentTarget) }, '데모 바로 시작 (비밀번호 없이)')
    : getToken() && h('button', { type: 'button', class: 'small', onclick: (e) => extend(e.currentTarget) }, '사용 시간 연장');
  fill(banner,
    h('div', { class: 'demo-text' },
      h('strong', {}, '공용 데모'),
      h('span', {}, ` ${resetText()} `),
      h('span', { class: 'demo-notice' }, status.notice),
      message && h('span', { class: 'demo-message' }, ` ${message}`)),
    action);
}

async function refresh() {
  try {
    status = await readStatus();
  } catch {
    return; // the page itself says when the server is gone
  }
  if (!status.enabled) return;
  if (!banner) {
    ensureStylesheet('demo');
    // Everybody enters the demo without a password: the default-password warning has no point.
    document.body.classList.add('demo-active');
    banner = h('div', { class: 'demo-banner', role: 'region', 'aria-label': '공용 데모 안내' });
    document.body.prepend(banner);
    // The login and the main layout replace the page's content: the button follows them.
    const app = document.getElementById('app');
    if (app) new MutationObserver(() => render()).observe(app, { childList: true });
  }
  render();
  setTimeout(refresh, REFRESH_MS);
}

refresh();
