// The worker page's sign-in and, at the first login, the step that replaces the first
// password (it is formed from the phone number and so is easy to guess). Other screens of the
// worker page start from `onSignedIn(user)`.
import { api, getToken, setToken, clearToken } from './api.js';
import { h, fill, field, formValues, notice, showError, clearNotice, withBusy } from './ui.js';

function loginForm(root, onSignedIn) {
  const box = notice();
  const submit = h('button', { type: 'submit', class: 'primary' }, '로그인');
  const form = h('form', { novalidate: true, 'aria-label': '근무자 로그인' },
    h('div', { class: 'form-grid single' },
      field({ label: '아이디 (전화번호)', name: 'username', autocomplete: 'username', inputmode: 'tel' }),
      field({ label: '비밀번호', name: 'password', type: 'password', autocomplete: 'current-password' })),
    box,
    h('div', { class: 'actions' }, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearNotice(box);
    try {
      const answer = await withBusy(submit, () => api.post('/api/auth/login', formValues(form)));
      setToken(answer.token);
      if (answer.passwordChangeRequired) passwordStep(root, answer.user, onSignedIn);
      else onSignedIn(answer.user);
    } catch (error) {
      showError(box, error);
    }
  });
  fill(root, h('h2', {}, '근무자 로그인'),
    h('p', { class: 'muted' }, '전화번호와 비밀번호로 로그인하세요.'), form);
}

function passwordStep(root, user, onSignedIn) {
  const box = notice();
  const submit = h('button', { type: 'submit', class: 'primary' }, '비밀번호 변경');
  const form = h('form', { novalidate: true, 'aria-label': '새 비밀번호 정하기' },
    h('div', { class: 'form-grid single' },
      field({ label: '지금 비밀번호', name: 'currentPassword', type: 'password', autocomplete: 'current-password' }),
      field({ label: '새 비밀번호', name: 'newPassword', type: 'password', autocomplete: 'new-password',
        hint: '4자 이상, 다른 사람이 짐작하기 어려운 것으로 정하세요.' }),
      field({ label: '새 비밀번호 확인', name: 'confirmPassword', type: 'password', autocomplete: 'new-password' })),
    box,
    h('div', { class: 'actions' }, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearNotice(box);
    try {
      await withBusy(submit, () => api.post('/api/auth/change-password', formValues(form)));
      onSignedIn(user);
    } catch (error) {
      showError(box, error);
    }
  });
  fill(root, h('h2', {}, '새 비밀번호 정하기'),
    h('p', { class: 'muted' },
      `${user.display_name}님, 처음 받은 비밀번호는 전화번호로 만들어져 다른 사람이 짐작할 수 있습니다. ` +
      '계속하기 전에 새 비밀번호로 바꾸세요.'),
    form);
}

// Shows the sign-in (or, for a session kept from before, goes on at once) in `root`.
export async function startWorkerPage(root, onSignedIn) {
  if (getToken()) {
    try {
      const status = await api.get('/api/auth/status');
      if (status.authenticated && status.user.role === 'worker') {
        if (status.passwordChangeRequired) passwordStep(root, status.user, onSignedIn);
        else onSignedIn(status.user);
        return;
      }
    } catch {
      // the server or the session is gone: sign in again
    }
    clearToken();
  }
  loginForm(root, onSignedIn);
}
