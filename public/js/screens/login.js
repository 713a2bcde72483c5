// The owner's login: the account name (prefilled with the owner's) and the password.
// It is shown before the layout exists, so it is not a registered screen.
import { api } from '../api.js';
import { h, fill, field, formValues, notice, showNotice, showError, withBusy } from '../ui.js';

const OWNER_USERNAME = '사장님';

// onLoggedIn(answer) receives the login answer ({ token, user, defaultPasswordActive }) of an owner.
export function renderLogin(root, { message, onLoggedIn }) {
  const box = notice();
  const submit = h('button', { type: 'submit', class: 'primary wide' }, '로그인');
  const form = h('form', { class: 'login-form', novalidate: true },
    field({ label: '계정', name: 'username', value: OWNER_USERNAME, autocomplete: 'username' }),
    field({ label: '비밀번호', name: 'password', type: 'password', autocomplete: 'current-password' }),
    box,
    submit);

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const { username, password } = formValues(form);
    try {
      await withBusy(submit, async () => {
        const answer = await api.post('/api/auth/login', { username: username.trim(), password });
        if (!answer.user || answer.user.role !== 'owner') {
          // Workers use their own page; this one is the owner's.
          showNotice(box, 'error', '사장님 계정으로 로그인하세요. 근로자는 근로자 화면을 이용하세요.');
          return;
        }
        await onLoggedIn(answer);
      });
    } catch (error) {
      showError(box, error);
    }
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
