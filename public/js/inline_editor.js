// The panel above a screen's list where one record is created or edited in place (stores,
// workers, contracts): a card form with its title, message box, fields, 취소 and the save button;
// the guard that asks before the owner leaves changes unsaved; and the question before deleting
// records that contracts hang on.
//
//   const editor = inlineEditor(ctx, listNotice);       // editor.element goes above the list
//   editor.open({ label, title, submitText, fields, onSubmit: async (session) => { ...; session.saved = true; } });
import { h, fill, notice, clearNotice, showError, confirmDialog, formValues } from './ui.js';
import { CONTRACT_KEEPING } from './facts.js';

export function inlineEditor(ctx, listNotice) {
  const element = h('div', { class: 'editor', hidden: true });

  function close() {
    element.hidden = true;
    element.replaceChildren();
  }

  // Focuses a control of the form and brings the panel into view.
  function reveal(control) {
    control?.focus();
    element.scrollIntoView({ block: 'nearest' });
  }

  // options:
  //   label, title     the form's accessible name and its heading
  //   submitText       the save button's text
  //   fields           what the form grid holds
  //   className        more classes of the form
  //   onCancel         what 취소 does (default: closes the panel)
  //   onSubmit(session) runs on submit with { form, box, submit, saved }; it sets `saved` once the
  //                    record is stored. What it throws is shown in the form's box.
  //   changed()        whether the form differs from what was opened (default: its values)
  //   reveal           false when the caller focuses the form itself (after loading its choices)
  // Returns the session.
  function open({ label, title, submitText, fields, className = '', onCancel = close, onSubmit, changed, reveal: show = true }) {
    const box = notice();
    const submit = h('button', { type: 'submit', class: 'primary' }, submitText);
    const form = h('form', { novalidate: true, class: className ? `card form-card ${className}` : 'card form-card', 'aria-label': label },
      h('h2', {}, title),
      box,
      h('div', { class: 'form-grid' }, fields),
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'secondary', onclick: onCancel }, '취소'),
        submit));
    const session = { form, box, submit, saved: false };
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      clearNotice(box);
      try {
        await onSubmit(session);
      } catch (error) {
        showError(box, error);
      }
    });

    fill(element, form);
    element.hidden = false;
    clearNotice(listNotice);
    const opened = JSON.stringify(formValues(form));
    const differs = changed || (() => JSON.stringify(formValues(form)) !== opened);
    ctx.guard(() => !session.saved && !element.hidden && differs());
    if (show) reveal(form.querySelector('input, select, textarea'));
    return session;
  }

  return { element, open, close, reveal };
}

// Asks before deleting a record whose contracts go with it: the question, what is deleted along,
// and the duty to keep contracts. Resolves true when the owner confirms.
export function confirmDeletion({ title, question, alsoDeleted }) {
  return confirmDialog({
    title,
    message: [
      h('p', {}, question),
      h('p', {}, `함께 지워지는 것: ${alsoDeleted}`),
      h('p', { class: 'notice notice-warning' }, `${CONTRACT_KEEPING} 삭제하기 전에 계약서를 인쇄하거나 PDF로 보관하세요.`),
    ],
    confirmText: '삭제',
    danger: true,
  });
}
