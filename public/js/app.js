// The owner's main page: login, the layout (header with the store selector, navigation, the
// default-password warning) and the registry of screens that fill the main area.
//
// ─── Adding a screen ────────────────────────────────────────────────────────────────────────────
// 1. Write one ES module in public/js/screens/<name>.js whose default export is a screen:
//
//      import { h, fill, dataTable, showError } from '../ui.js';
//      export default {
//        id: 'contracts',          // route #/contracts; further path parts arrive as ctx.params
//        title: '계약',             // navigation label and page heading
//        needsStore: true,         // optional: render only once a store is chosen in the header
//        async render(view, ctx) { // fill `view`, an empty <section>; it is called again when the
//          ...                     // store changes. A thrown error is shown in place as its message.
//        },
//      };
//
// 2. Here, below "Screens": `import contracts from './screens/contracts.js';` and add
//    `registerScreen(contracts);`. That is all.
//
// Navigation: the ids of NAV_ORDER come first in that order, any other screen after them;
// `nav: false` keeps a screen out of the navigation (reach it with ctx.go or a link). Only
// registered screens are shown: a screen that does not exist yet has no entry. On a phone the
// first four entries are the bottom tab bar and the rest sit under "더보기".
//
// ctx, given to render():
//   api                     the API client (api.get/post/put/del, see api.js): JSON in and out;
//                           failures throw an Error whose message is the server's `error`.
//   user, stores            the logged-in owner (public_user) and every store (GET /api/stores rows)
//   storeId, store          the store chosen in the header ('' and null for "전체 매장")
//   params, query           path parts after the id (#/contracts/contract_1 -> ['contract_1']) and
//                           the hash's query (#/workers?new=1 -> { new: '1' }); the chosen store is
//                           always in the query as `store`, so a reload or a shared link shows the same
//   go(id, ...params)       navigate to a screen;       refresh()       render the current screen again
//   setQuery(values)        put the screen's own state (month, week, ...) into the address, no redraw
//   guard(isDirty)          while isDirty() is true, leaving the screen (link, reload, store change)
//                           asks first; guard(null) lets go again
//   reloadStores()          re-read the stores (after creating, renaming or deleting one)
//   setDefaultPassword(b)   show or hide the default-password warning
// Shared helpers (fields, notices, tables, dialogs, won and date formatting) are in ui.js.
// ─────────────────────────────────────────────────────────────────────────────────────────────────

import { api, send, getToken, setToken, clearToken, onUnauthorized } from './api.js';
import { h, fill, notice, showNotice, errorMessage, confirmDialog } from './ui.js';
import { renderLogin } from './screens/login.js';

// Screens
import home from './screens/home.js';
import stores from './screens/stores.js';
import workers from './screens/workers.js';
import password from './screens/password.js';
import schedule from './screens/schedule.js';
import contracts from './screens/contracts.js';
import documents from './screens/documents.js';
import contractSigning from './screens/contract_signing.js';
import attendance from './screens/attendance.js';
import attendanceLog from './screens/attendance_log.js';
import payroll from './screens/payroll.js';
import payslips from './screens/payslips.js';
import welfare from './screens/welfare.js';
import wageStatement from './screens/wage_statement.js';
import settings from './screens/settings.js';
import records from './screens/records.js';
import './demo.js';

const NAV_ORDER = ['home', 'stores', 'workers', 'contracts', 'schedule'];
// The phone's tab bar: these four and "더보기" for everything else.
const TAB_IDS = ['home', 'workers', 'contracts', 'schedule'];

const STORE_KEY = 'tolva.storeId';
const screens = new Map();

function registerScreen(screen) {
  if (!screen || !screen.id || typeof screen.render !== 'function') {
    throw new Error('화면에는 id와 render 함수가 필요합니다.');
  }
  screens.set(screen.id, screen);
}

registerScreen(home);
registerScreen(stores);
registerScreen(workers);
registerScreen(password);
registerScreen(schedule);
registerScreen(contracts);
registerScreen(documents);
registerScreen(contractSigning);
registerScreen(attendance);
registerScreen(attendanceLog);
registerScreen(payroll);
registerScreen(payslips);
registerScreen(welfare);
registerScreen(wageStatement);
registerScreen(settings);
registerScreen(records);

// ---- state ---------------------------------------------------------------------------------------

const state = {
  user: null,
  stores: [],
  storeId: '',
  defaultPasswordActive: false,
  isDirty: null, // the current editor's "has unsaved changes" test, or null
  storesReady: null, // the first reading of the stores after the login
};
let shownHash = '';

const root = document.getElementById('app');
let layout = null; // the elements of the logged-in layout, null while the login shows
let renderCount = 0;

function savedStoreId() {
  try {
    return localStorage.getItem(STORE_KEY) || '';
  } catch {
    return '';
  }
}

function chooseStore(storeId) {
  state.storeId = state.stores.some((s) => s.id === storeId) ? storeId : '';
  try {
    localStorage.setItem(STORE_KEY, state.storeId);
  } catch {
    // not kept across reloads; the choice still holds for this visit
  }
}

// ---- routing -------------------------------------------------------------------------------------

function currentRoute() {
  const hash = location.hash.replace(/^#\/?/, '');
  const [pathPart, queryPart = ''] = hash.split('?');
  const parts = pathPart.split('/').filter(Boolean).map(decodeURIComponent);
  const id = parts.shift() || 'home';
  return { id, params: parts, query: Object.fromEntries(new URLSearchParams(queryPart)) };
}

function hashFor(id, params = [], query = {}) {
  const path = [id, ...params].map(encodeURIComponent).join('/');
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null && value !== '') search.set(key, String(value));
  }
  const text = search.toString();
  return `#/${path}${text ? `?${text}` : ''}`;
}

function go(id, ...params) {
  const target = hashFor(id, params, { store: state.storeId });
  if (location.hash === target) renderScreen();
  else location.hash = target;
}

// The address shows the chosen store; the screen's own query values are kept.
function setQuery(values) {
  const route = currentRoute();
  const query = { ...route.query, ...values, store: state.storeId };
  const target = hashFor(route.id, route.params, query);
  if (location.hash !== target) history.replaceState(null, '', target);
  shownHash = location.hash;
}

async function leaveAllowed() {
  if (!state.isDirty || !state.isDirty()) return true;
  const yes = await confirmDialog({
    title: '저장하지 않은 내용',
    message: '저장하지 않은 내용이 있습니다. 이 화면을 떠나면 입력한 내용이 사라집니다. 떠날까요?',
    confirmText: '떠나기',
    cancelText: '계속 작성',
    danger: true,
  });
  if (yes) state.isDirty = null;
  return yes;
}

// ---- login and start ---------------------------------------------------------------------------------

function showLogin(message) {
  layout = null;
  state.user = null;
  document.title = 'Tolva 로그인';
  renderLogin(root, {
    message,
    onLoggedIn: async (answer) => {
      setToken(answer.token);
      await enter(answer.user, Boolean(answer.defaultPasswordActive));
    },
  });
}

// A 401 from any request: the session is gone; back to the login, once.
onUnauthorized((message) => {
  if (layout) showLogin(message);
});

async function start() {
  if (!getToken()) {
    showLogin();
    return;
  }
  let status;
  try {
    status = await api.get('/api/auth/status');
  } catch (error) {
    showStartFailure(error);
    return;
  }
  if (!status.authenticated || !status.user) {
    clearToken();
    showLogin();
    return;
  }
  if (status.user.role !== 'owner') {
    clearToken();
    showLogin('사장님 계정으로 로그인하세요.');
    return;
  }
  await enter(status.user, Boolean(status.defaultPasswordActive));
}

function showStartFailure(error) {
  const box = notice();
  fill(root, h('main', { class: 'center-page' },
    h('div', { class: 'card narrow' },
      h('h1', {}, 'Tolva'),
      box,
      h('div', { class: 'actions' }, h('button', { class: 'primary', onclick: () => start() }, '다시 시도')))));
  showNotice(box, 'error', errorMessage(error));
}

async function enter(user, defaultPasswordActive) {
  state.user = user;
  state.defaultPasswordActive = defaultPasswordActive;
  buildLayout();
  // A screen asked for meanwhile (an address opened right after the login) waits for the stores,
  // or the store it names would not be found yet and the address would lose it.
  state.storesReady = reloadStores();
  await state.storesReady;
  if (!location.hash) history.replaceState(null, '', hashFor('home', [], { store: state.storeId }));
  await renderScreen();
}

// ---- layout --------------------------------------------------------------------------------------

function buildLayout() {
  const storeSelect = h('select', { id: 'store-select', 'aria-label': '매장 선택' });
  storeSelect.addEventListener('change', async () => {
    const wanted = storeSelect.value;
    storeSelect.value = state.storeId;
    if (!(await leaveAllowed())) return;
    chooseStore(wanted);
    storeSelect.value = state.storeId;
    const route = currentRoute();
    // The month or week being looked at stays; what belongs to the old store (a contract) goes.
    const { month, week, year } = route.query;
    location.hash = hashFor(route.id, route.params, { month, week, year, store: state.storeId });
  });
  const nav = h('nav', { class: 'app-nav', 'aria-label': '메뉴' });
  const more = h('div', { class: 'more-sheet', id: 'more-sheet', hidden: true, role: 'dialog', 'aria-label': '더보기' });
  const warning = h('div', { class: 'banner banner-warning', role: 'alert', hidden: true },
    h('span', {}, '초기 비밀번호를 그대로 사용하고 있습니다. 다른 사람이 접속하지 못하도록 비밀번호를 바꾸세요.'),
    h('button', { type: 'button', class: 'small', onclick: () => go('password') }, '비밀번호 변경'));
  const globalError = h('div', { class: 'banner banner-error', role: 'alert', hidden: true });
  const shortcutOffer = h('div', { class: 'banner banner-info', role: 'status', hidden: true });
  const main = h('main', { class: 'app-main', id: 'main' });

  fill(root,
    h('div', { class: 'app-shell' },
      h('header', { class: 'app-header' },
        h('a', { class: 'brand', href: '#/home' }, 'Tolva'),
        h('label', { class: 'store-picker' }, h('span', {}, '매장'), storeSelect),
        h('div', { class: 'header-end' },
          h('a', { class: 'header-link', href: 'counter.html', target: '_blank', rel: 'noopener' }, '출퇴근 QR 화면'),
          h('span', { class: 'user-name' }, state.user.display_name || state.user.username),
          h('button', { type: 'button', class: 'link', onclick: () => go('password') }, '비밀번호 변경'),
          h('button', { type: 'button', class: 'link', onclick: logout }, '로그아웃'))),
      warning,
      shortcutOffer,
      globalError,
      h('div', { class: 'app-body' }, nav, main),
      more));

  layout = { storeSelect, nav, more, warning, globalError, main };
  updateWarning();
  offerDesktopShortcuts(shortcutOffer);
}

// ---- desktop shortcuts ---------------------------------------------------------------------------
// Where the system has no question box at start-up, the main page opened on this PC offers the
// desktop shortcuts itself. The server answers the status only to this PC; anywhere else the
// offer simply never shows.

const SHORTCUT_OFFER_DISMISSED = 'tolva.shortcutOfferDismissed';

async function offerDesktopShortcuts(banner) {
  try {
    if (localStorage.getItem(SHORTCUT_OFFER_DISMISSED) === '1') return;
  } catch {
    // storage unavailable: offer anyway
  }
  let status;
  try {
    status = await send('GET', '/api/desktop-shortcuts/status', { token: '' });
  } catch {
    return;
  }
  if (!status.offer) return;
  const message = h('span', {}, '바탕화면에 Tolva 바로가기(근무·급여 관리, 출퇴근 QR, 내 근무시간)가 없습니다. 지금 만드시겠습니까?');
  const make = h('button', { type: 'button', class: 'small primary' }, '바로가기 만들기');
  const later = h('button', { type: 'button', class: 'small' }, '닫기');
  later.addEventListener('click', () => {
    banner.hidden = true;
    try {
      localStorage.setItem(SHORTCUT_OFFER_DISMISSED, '1');
    } catch {
      // nothing kept: the offer returns next time
    }
  });
  make.addEventListener('click', async () => {
    make.disabled = true;
    try {
      const answer = await send('POST', '/api/desktop-shortcuts/install', { token: '' });
      fill(banner, h('span', {}, answer.message), later);
      banner.className = 'banner banner-success';
    } catch (error) {
      message.textContent = error.message;
      banner.className = 'banner banner-error';
      make.disabled = false;
    }
  });
  fill(banner, message, h('span', { class: 'banner-actions' }, make, later));
  banner.hidden = false;
}

async function logout() {
  if (!(await leaveAllowed())) return;
  state.isDirty = null;
  // The session ends on the server too, not only in this browser; offline it runs out by itself.
  await api.post('/api/auth/logout').catch(() => {});
  clearToken();
  history.replaceState(null, '', location.pathname);
  showLogin('로그아웃했습니다.');
}

function updateWarning() {
  if (layout) layout.warning.hidden = !state.defaultPasswordActive;
}

function updateStoreSelect() {
  if (!layout) return;
  fill(layout.storeSelect,
    h('option', { value: '' }, '전체 매장'),
    state.stores.map((s) => h('option', { value: s.id }, s.store_name)));
  layout.storeSelect.value = state.storeId;
}

function navItems() {
  const ordered = NAV_ORDER.map((id) => screens.get(id)).filter(Boolean);
  for (const screen of screens.values()) {
    if (!NAV_ORDER.includes(screen.id)) ordered.push(screen);
  }
  return ordered.filter((screen) => screen.nav !== false);
}

function navLink(screen, activeId, extraClass = '') {
  const active = screen.id === activeId || (screen.navGroup || []).includes(activeId);
  return h('a', { class: `nav-item${active ? ' active' : ''}${extraClass}`, href: hashFor(screen.id, [], { store: state.storeId }),
    'aria-current': active ? 'page' : null, dataset: { screen: screen.id } },
  h('span', { class: 'nav-label' }, screen.title));
}

function updateNav(activeId) {
  const items = navItems();
  const inTabs = (screen) => TAB_IDS.includes(screen.id);
  const rest = items.filter((screen) => !inTabs(screen));
  const moreActive = rest.some((screen) => screen.id === activeId) || activeId === 'password';
  const moreButton = h('button', { type: 'button', class: `nav-item nav-more${moreActive ? ' active' : ''}`,
    'aria-expanded': 'false', 'aria-controls': 'more-sheet', onclick: () => toggleMore() },
  h('span', { class: 'nav-label' }, '더보기'));
  fill(layout.nav, h('ul', {}, items.map((screen) => h('li', { class: inTabs(screen) ? 'tab-item' : 'side-only' },
    navLink(screen, activeId))),
  h('li', { class: 'phone-only' }, moreButton)));
  fill(layout.more,
    h('ul', {},
      rest.map((screen) => h('li', {}, navLink(screen, activeId))),
      h('li', {}, h('a', { class: 'nav-item', href: 'counter.html', target: '_blank', rel: 'noopener' },
        h('span', { class: 'nav-label' }, '출퇴근 QR 화면'))),
      h('li', {}, h('a', { class: 'nav-item', href: hashFor('password', [], { store: state.storeId }) },
        h('span', { class: 'nav-label' }, '비밀번호 변경'))),
      h('li', {}, h('button', { type: 'button', class: 'nav-item', onclick: logout },
        h('span', { class: 'nav-label' }, '로그아웃')))));
  layout.more.hidden = true;
  layout.moreButton = moreButton;
}

function toggleMore(open) {
  const show = open ?? layout.more.hidden;
  layout.more.hidden = !show;
  layout.moreButton?.setAttribute('aria-expanded', String(show));
}

async function reloadStores() {
  try {
    state.stores = await api.get('/api/stores');
  } catch (error) {
    if (error.status === 401) return;
    showGlobalError(error);
  }
  chooseStore(state.storeId || savedStoreId());
  updateStoreSelect();
}

function showGlobalError(error) {
  if (!layout) return;
  fill(layout.globalError,
    h('span', {}, errorMessage(error)),
    h('button', { type: 'button', class: 'small', onclick: () => { layout.globalError.hidden = true; } }, '닫기'));
  layout.globalError.hidden = false;
}

// ---- screens -------------------------------------------------------------------------------------

async function renderScreen() {
  if (!layout) return;
  if (state.storesReady) await state.storesReady;
  const route = currentRoute();
  // A shared or reloaded address names its store; without one, the store chosen last applies.
  if (route.query.store !== undefined && route.query.store !== state.storeId) {
    chooseStore(route.query.store);
    layout.storeSelect.value = state.storeId;
  }
  const screen = screens.get(route.id);
  const ticket = ++renderCount;
  state.isDirty = null;
  updateNav(route.id);
  layout.globalError.hidden = true;
  if (screen) setQuery({});
  shownHash = location.hash;

  const view = h('section', { class: 'screen', id: `screen-${route.id}` });
  fill(layout.main, view);

  if (!screen) {
    fill(view, h('h1', {}, '화면을 찾을 수 없습니다'),
      h('p', { class: 'muted' }, '주소를 확인하세요.'),
      h('a', { class: 'button-link', href: hashFor('home', [], { store: state.storeId }) }, '시작 화면으로'));
    document.title = 'Tolva';
    return;
  }
  document.title = `${screen.title} - Tolva`;

  const store = state.stores.find((s) => s.id === state.storeId) || null;
  if (screen.needsStore && !store) {
    fill(view, h('h1', {}, screen.title),
      h('div', { class: 'notice notice-info' },
        state.stores.length ? '위쪽의 매장 선택에서 매장을 고르세요.' : '먼저 매장을 등록하세요.'),
      !state.stores.length && h('button', { class: 'primary', onclick: () => go('stores', 'new') }, '매장 등록하러 가기'));
    return;
  }

  const ctx = {
    api,
    user: state.user,
    stores: state.stores,
    storeId: state.storeId,
    store,
    params: route.params,
    query: route.query,
    go,
    setQuery,
    guard: (isDirty) => { if (ticket === renderCount) state.isDirty = isDirty || null; },
    refresh: () => (ticket === renderCount ? renderScreen() : Promise.resolve()),
    reloadStores: async () => {
      await reloadStores();
      ctx.stores = state.stores;
      ctx.storeId = state.storeId;
      ctx.store = state.stores.find((s) => s.id === state.storeId) || null;
    },
    setDefaultPassword: (active) => {
      state.defaultPasswordActive = Boolean(active);
      updateWarning();
    },
  };

  try {
    await screen.render(view, ctx);
  } catch (error) {
    if (ticket !== renderCount || error.status === 401) return;
    const box = notice();
    fill(view, h('h1', {}, screen.title), box,
      h('button', { type: 'button', class: 'secondary', onclick: () => renderScreen() }, '다시 시도'));
    showNotice(box, 'error', errorMessage(error));
  }
}

window.addEventListener('hashchange', async () => {
  if (state.isDirty && state.isDirty()) {
    // Back to the editor's address while the owner decides; go on only when they agree.
    const target = location.hash;
    history.replaceState(null, '', shownHash);
    if (!(await leaveAllowed())) return;
    location.hash = target;
    return;
  }
  renderScreen();
});

// A reload or a closed tab with unsaved changes: the browser asks.
window.addEventListener('beforeunload', (event) => {
  if (state.isDirty && state.isDirty()) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// The "더보기" sheet closes on a tap outside it or on Escape.
document.addEventListener('click', (event) => {
  if (!layout || layout.more.hidden) return;
  if (!event.target.closest('#more-sheet, .nav-more')) toggleMore(false);
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && layout && !layout.more.hidden) toggleMore(false);
});

// Failures that no screen caught still reach the user as a message, never as a blank page.
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason && event.reason.status === 401) return;
  showGlobalError(event.reason);
});
window.addEventListener('error', (event) => showGlobalError(event.error || { message: event.message }));

window.tolvaStarted = true;
start();
