// The worker page's step at the first login that replaces the first password (it is formed
// from the phone number and so is easy to guess); the page goes on with `onSignedIn(user)`.
import { h, fill } from './ui.js';
import { passwordForm } from './account_forms.js';

export function passwordStep(root, user, onSignedIn) {
  const form = passwordForm({
    label: '새 비밀번호 정하기',
    currentLabel: '지금 비밀번호',
    hint: '4자 이상, 다른 사람이 짐작하기 어려운 것으로 정하세요.',
    onChanged: () => onSignedIn(user),
  });
  fill(root, h('main', { class: 'center-page' }, h('div', { class: 'card narrow' },
    h('h1', { class: 'brand-title' }, 'Tolva'),
    h('h2', {}, '새 비밀번호 정하기'),
    h('p', { class: 'muted' },
      `${user.display_name}님, 처음 받은 비밀번호는 전화번호로 만들어져 다른 사람이 짐작할 수 있습니다. ` +
      '계속하기 전에 새 비밀번호로 바꾸세요.'),
    form)));
}
