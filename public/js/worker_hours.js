// The worker's own hours on the phone: the month's scheduled and worked days across every store
// the worker works at, day by day with the newest first, and earlier months by the month picker.
//   renderWorkerHours(root, { onLogout, sections })  fills `root` for the logged-in worker account;
//                                          each of `sections` makes an element placed below the hours
//                                          (one with data-nav gets a link to it in the page's header)
//   startWorkerPage(root, { sections })    the login of a worker account, then the hours
import { api, getToken, setToken, clearToken, onUnauthorized } from './api.js';
import { h, fill, notice, showNotice, showError, formatDateLong, ensureStylesheet } from './ui.js';
import { passwordStep } from './worker_first_login.js';
import { loginForm } from './account_forms.js';

const pad = (n) => String(n).padStart(2, '0');
const clock = (iso) => (iso ? iso.slice(11, 16) : '--:--');
const hours = (minutes) => `${Math.floor(minutes / 60)}시간${minutes % 60 ? ` ${minutes % 60}분` : ''}`;
const TONE = { ok: 'var(--success)', warn: '#f0b429', danger: 'var(--danger)', info: 'var(--primary)' };

function thisMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
}

export async function renderWorkerHours(root, { onLogout, sections = [] } = {}) {
  ensureStylesheet('attendance');
  const message = notice();
  const summary = h('div', { class: 'hours-summary', 'aria-live': 'polite' });
  const list = h('ul', { class: 'hour-list' });
  const title = h('h1', {}, '내 근무시간');
  const monthInput = h('input', { type: 'month', name: 'month', value: thisMonth(), 'aria-label': '조회 월' });

  async function load() {
    try {
      const data = await api.get('/api/worker-hours', { month: monthInput.value });
      title.textContent = `${data.user.display_name || '근로자'}님의 근무시간`;
      const s = data.summary;
      fill(summary,
        h('div', {}, h('span', { class: 'muted small' }, '예정 근무'), h('b', {}, `${s.scheduledDays}일`), hours(s.scheduledMinutes)),
        h('div', {}, h('span', { class: 'muted small' }, '출퇴근 완료'), h('b', {}, `${s.completedDays}일`), hours(s.actualMinutes)));
      fill(list, data.records.length ? data.records.map((r) => h('li', {
        class: 'hour-item', style: { '--c': TONE[r.tone] || 'var(--line)' }, dataset: { date: r.workDate },
      },
      h('div', { class: 'line1' }, h('b', {}, formatDateLong(r.workDate)), h('span', { class: 'small' }, r.statusLabel)),
      h('div', { class: 'small muted' }, r.storeName),
      h('div', {}, r.plannedStart ? `예정 ${r.plannedStart}~${r.plannedEnd} (${hours(r.plannedMinutes)})` : '예정 없는 근무'),
      h('div', {}, r.actualIn || r.actualOut
        ? `기록 ${clock(r.actualIn)}~${clock(r.actualOut)}${r.actualIn && r.actualOut ? ` (${hours(r.actualMinutes)})` : ''}`
        : '출퇴근 기록 없음')))
        : h('li', { class: 'notice notice-info' }, '이 달의 근무 기록이 없습니다.'));
    } catch (error) {
      if (error.status !== 401) showError(message, error);
    }
  }
  monthInput.addEventListener('change', () => { if (/^\d{4}-\d{2}$/.test(monthInput.value)) load(); });

  const extra = sections.map((make) => make());
  const links = extra.filter((el) => el.id && el.dataset.nav)
    .map((el) => h('a', { href: `#${el.id}`, class: 'link' }, el.dataset.nav));
  fill(root, h('main', { class: 'worker-page' },
    h('header', { class: 'top' }, h('span', { class: 'brand' }, 'Tolva'),
      h('span', { class: 'top-links' }, links,
        onLogout && h('button', { type: 'button', class: 'link', onclick: onLogout }, '로그아웃'))),
    title,
    h('label', { class: 'inline-label' }, h('span', {}, '월'), monthInput),
    message, summary, list, extra));
  await load();
}

function renderLogin(root, { message, onLoggedIn }) {
  const { form, box } = loginForm({
    usernameField: { label: '휴대폰 번호 또는 이름', inputmode: 'tel' },
    role: 'worker',
    wrongRole: '근로자 계정으로 로그인하세요.',
    onLoggedIn: (answer) => {
      setToken(answer.token);
      return onLoggedIn(answer);
    },
  });
  fill(root, h('main', { class: 'center-page' }, h('div', { class: 'card narrow' },
    h('h1', { class: 'brand-title' }, 'Tolva'), h('p', { class: 'muted' }, '근로자 로그인'), form)));
  if (message) showNotice(box, 'info', message);
}

export async function startWorkerPage(root, { sections = [] } = {}) {
  const hours = () => renderWorkerHours(root, { onLogout: logout, sections });
  // At the first login the guessable first password is replaced before anything else.
  const signedIn = (answer) => (answer.passwordChangeRequired ? passwordStep(root, answer.user, hours) : hours());
  async function logout() {
    // The session ends on the server too, not only on this phone.
    await api.post('/api/auth/logout').catch(() => {});
    clearToken();
    renderLogin(root, { message: '로그아웃했습니다.', onLoggedIn: signedIn });
  }
  const login = (message) => renderLogin(root, { message, onLoggedIn: signedIn });
  onUnauthorized((message) => login(message));
  if (!getToken()) return login();
  try {
    const status = await api.get('/api/auth/status');
    if (!status.authenticated || status.user?.role !== 'worker') {
      clearToken();
      return login();
    }
    return signedIn(status);
  } catch (error) {
    return login(error.message);
  }
}
