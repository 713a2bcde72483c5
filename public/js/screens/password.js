// Changing the owner's password; the default-password warning leads here.
import { h, fill, field, formValues, notice, showNotice, showError, clearNotice, withBusy } from '../ui.js';

export default {
  id: 'password',
  title: '비밀번호 변경',
  nav: false,

  async render(view, ctx) {
    const box = notice();
    const submit = h('button', { type: 'submit', class: 'primary' }, '비밀번호 변경');
    const form = h('form', { novalidate: true, class: 'card form-card compact', 'aria-label': '비밀번호 변경' },
      h('div', { class: 'form-grid single' },
        field({ label: '현재 비밀번호', name: 'currentPassword', type: 'password', autocomplete: 'current-password' }),
        field({ label: '새 비밀번호', name: 'newPassword', type: 'password', autocomplete: 'new-password',
          hint: '4자 이상으로 입력하세요.' }),
        field({ label: '새 비밀번호 확인', name: 'confirmPassword', type: 'password', autocomplete: 'new-password' })),
      box,
      h('div', { class: 'actions' }, submit));

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      clearNotice(box);
      try {
        await withBusy(submit, () => ctx.api.post('/api/auth/change-password', formValues(form)));
        form.reset();
        ctx.setDefaultPassword(false);
        showNotice(box, 'success', '비밀번호를 변경했습니다. 다음 로그인부터 새 비밀번호를 사용하세요.');
      } catch (error) {
        showError(box, error);
      }
    });

    fill(view,
      h('h1', {}, '비밀번호 변경'),
      h('p', { class: 'muted' }, '사장님 계정의 비밀번호를 바꿉니다. 로그인되어 있는 다른 기기는 그대로 유지됩니다.'),
      form);
  },
};
