// The worker page's step at the first login that replaces the first password (it is formed
// from the phone number and so is easy to guess); the page goes on with `onSignedIn(user)`.
import { api } from './api.js';
import { h, fill, field, formValues, notice, showError, clearNotice, withBusy } from './ui.js';

export function passwordStep(root, user, onSignedIn) {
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
  fill(root, h('main', { class: 'center-page' }, h('div', { class: 'card narrow' },
    h('h1', { class: 'brand-title' }, 'Tolva'),
    h('h2', {}, '새 비밀번호 정하기'),
    h('p', { class: 'muted' },
      `${user.display_name}님, 처음 받은 비밀번호는 전화번호로 만들어져 다른 사람이 짐작할 수 있습니다. ` +
      '계속하기 전에 새 비밀번호로 바꾸세요.'),
    form)));
}
