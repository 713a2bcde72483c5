// The two account forms the owner's page and the worker's page both show: the login of one role
// and the change of one's own password. Each page frames them in its own card and words.
import { api } from './api.js';
import { h, field, formValues, notice, showNotice, showError, clearNotice, withBusy } from './ui.js';

// The login form. usernameField: the account field's props; role: the role the page serves (a
// login of another role is refused with `wrongRole`); onLoggedIn(answer) with the login answer.
// Gives { form, box }.
export function loginForm({ usernameField, role, wrongRole, onLoggedIn }) {
  const box = notice();
  const submit = h('button', { type: 'submit', class: 'primary wide' }, '로그인');
  const form = h('form', { class: 'login-form', novalidate: true },
    field({ label: '계정', name: 'username', autocomplete: 'username', ...usernameField }),
    field({ label: '비밀번호', name: 'password', type: 'password', autocomplete: 'current-password' }),
    box,
    submit);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const { username, password } = formValues(form);
    try {
      await withBusy(submit, async () => {
        const answer = await api.post('/api/auth/login', { username: username.trim(), password });
        if (!answer.user || answer.user.role !== role) {
          showNotice(box, 'error', wrongRole);
          return;
        }
        await onLoggedIn(answer);
      });
    } catch (error) {
      showError(box, error);
    }
  });
  return { form, box };
}

// The form that replaces the logged-in account's password. props: { label (the form's name),
// className, currentLabel, hint (under the new password), onChanged({ form, box }) }.
export function passwordForm({ label, className, currentLabel, hint, onChanged }) {
  const box = notice();
  const submit = h('button', { type: 'submit', class: 'primary' }, '비밀번호 변경');
  const form = h('form', { novalidate: true, class: className, 'aria-label': label },
    h('div', { class: 'form-grid single' },
      field({ label: currentLabel, name: 'currentPassword', type: 'password', autocomplete: 'current-password' }),
      field({ label: '새 비밀번호', name: 'newPassword', type: 'password', autocomplete: 'new-password', hint }),
      field({ label: '새 비밀번호 확인', name: 'confirmPassword', type: 'password', autocomplete: 'new-password' })),
    box,
    h('div', { class: 'actions' }, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearNotice(box);
    try {
      await withBusy(submit, () => api.post('/api/auth/change-password', formValues(form)));
      await onChanged({ form, box });
    } catch (error) {
      showError(box, error);
    }
  });
  return form;
}
