// Changing the owner's password; the default-password warning leads here.
import { h, fill, showNotice } from '../ui.js';
import { passwordForm } from '../account_forms.js';

export default {
  id: 'password',
  title: '비밀번호 변경',
  nav: false,

  async render(view, ctx) {
    const form = passwordForm({
      label: '비밀번호 변경',
      className: 'card form-card compact',
      currentLabel: '현재 비밀번호',
      hint: '4자 이상으로 입력하세요.',
      onChanged: ({ form: changed, box }) => {
        changed.reset();
        ctx.setDefaultPassword(false);
        showNotice(box, 'success', '비밀번호를 변경했습니다. 다음 로그인부터 새 비밀번호를 사용하세요.');
      },
    });

    fill(view,
      h('h1', {}, '비밀번호 변경'),
      h('p', { class: 'muted' }, '사장님 계정의 비밀번호를 바꿉니다. 로그인되어 있는 다른 기기는 그대로 유지됩니다.'),
      form);
  },
};
