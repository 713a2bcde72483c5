// The owner's view of a worker's resignation letter, in a dialog over the workers screen: the
// letter with its state; while it waits, the acceptance link with its QR code (to sign on a
// phone) or to open on this PC, and the return with a note.
//   openResignationDialog(ctx, worker)  resolves true when the owner changed the letter
import { h, fill, field, notice, showNotice, showError, withBusy, formatDate, formatDateTime, ensureStylesheet } from './ui.js';
import { signingLinkPanel } from './signing_link_panel.js';
import { letterDocument, LETTER_STATUS } from './resignation_letter.js';
import { severancePanel, ensureSeveranceStyles } from './severance_panel.js';

function stateLine(view) {
  const label = LETTER_STATUS[view.status] || view.status;
  const parts = [h('span', { class: 'letter-state letter-state-info' }, label)];
  if (view.status === 'approved') parts.push(` ${formatDate(view.retirementDate)}에 퇴직 처리됩니다.`);
  if (view.status === 'processed') parts.push(` ${formatDateTime(view.processedAt)} 처리`);
  return h('p', { class: 'letter-state-line' }, parts);
}

export function openResignationDialog(ctx, worker) {
  ensureStylesheet('resignation');
  ensureSeveranceStyles();
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'dialog resignation-dialog', 'aria-labelledby': 'resignation-dialog-title' });
    const box = notice();
    const content = h('div', { class: 'letter-body' }, h('p', { class: 'muted' }, '불러오는 중…'));
    let changed = false;
    const close = h('button', { type: 'button', class: 'primary', onclick: () => dialog.close() }, '닫기');
    fill(dialog, h('h2', { id: 'resignation-dialog-title' }, `사직서 · ${worker.name}`), box, content,
      h('div', { class: 'actions' }, close));
    dialog.addEventListener('close', () => { dialog.remove(); resolve(changed); });
    document.body.append(dialog);
    dialog.showModal();

    function returnForm(view) {
      const noteField = field({ label: '반려 사유', name: 'note', type: 'textarea', rows: 2, required: true,
        hint: '근로자에게 보이는 메모입니다. 근로자는 고쳐서 다시 제출할 수 있습니다.' });
      const send = h('button', { type: 'submit', class: 'danger-outline' }, '사직서 반려');
      const form = h('form', { class: 'card letter-return', novalidate: true, 'aria-label': '사직서 반려' }, noteField,
        h('div', { class: 'actions' }, send));
      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        try {
          await withBusy(send, () => ctx.api.post(`/api/retirement-requests/${encodeURIComponent(view.requestId)}/return`,
            { note: form.elements.note.value }));
          changed = true;
          await load('사직서를 반려했습니다.');
        } catch (error) {
          showError(box, error);
        }
      });
      return form;
    }

    async function load(flash) {
      let view;
      try {
        view = await ctx.api.get(`/api/workers/${encodeURIComponent(worker.id)}/resignation`);
      } catch (error) {
        fill(content);
        showError(box, error);
        return;
      }
      const waiting = view.status === 'owner_pending';
      fill(content,
        stateLine(view),
        view.status === 'returned' && h('p', { class: 'notice notice-warning' }, `반려 사유: ${view.ownerDecisionNote}`),
        waiting && view.expired && h('p', { class: 'notice notice-warning' },
          '수리 링크의 유효기간이 지났습니다. 반려하면 근로자가 사직서를 다시 제출할 수 있습니다.'),
        waiting && !view.expired && signingLinkPanel({
          title: '사직서 수리 서명 링크',
          answer: view,
          note: '휴대폰으로 QR 코드를 찍거나 이 기기에서 열어 서명하면 사직서가 수리됩니다.',
          openHere: true,
        }),
        letterDocument(view),
        ['owner_pending', 'approved', 'processed'].includes(view.status)
          && severancePanel(ctx, worker.id, { storeId: view.store?.id || '', lastDay: view.retirementDate }),
        waiting && returnForm(view));
      if (flash) showNotice(box, 'success', flash);
    }

    load();
  });
}
