// The owner's login: the account name (prefilled with the owner's) and the password.
// It is shown before the layout exists, so it is not a registered screen.
import { h, fill, showNotice } from '../ui.js';
import { loginForm } from '../account_forms.js';

const OWNER_USERNAME = '사장님';

// onLoggedIn(answer) receives the login answer ({ token, user, defaultPasswordActive }) of an owner.
export function renderLogin(root, { message, onLoggedIn }) {
  const { form, box } = loginForm({
    usernameField: { value: OWNER_USERNAME },
    role: 'owner',
    // Workers use their own page; this one is the owner's.
    wrongRole: '사장님 계정으로 로그인하세요. 근로자는 근로자 화면을 이용하세요.',
    onLoggedIn,
  });

  fill(root, h('main', { class: 'center-page' },
    h('div', { class: 'card narrow login-card' },
      h('h1', { class: 'brand-title' }, 'Tolva'),
      h('p', { class: 'muted' }, '사장님 로그인'),
      form,
      h('p', { class: 'muted small' }, '근로자는 ', h('a', { href: 'worker.html' }, '근로자 화면'), '에서 로그인하세요.'))));

  if (message) showNotice(box, 'info', message);
  form.querySelector('input[name="password"]').focus();
}
