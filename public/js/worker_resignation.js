// The worker's resignation letter on the phone (a section of worker.html): the letter's state
// (waiting for the owner, returned with the owner's note, accepted, processed, withdrawn), the
// withdrawal while the owner has not decided, and the form of a new letter with the statement,
// the typed name and a signature drawn on the signing pages' pad.
//   workerResignationSection()  an element that loads and renders itself for the logged-in worker
import { api } from './api.js';
import { h, fill, field, notice, showNotice, showError, clearNotice, withBusy, confirmDialog, formatDate, formatDateTime,
  showFieldErrors, ensureStylesheet,
} from './ui.js';
import { padField, nameField } from './signing_page.js';

const OPEN = new Set(['owner_pending', 'approved', 'pending']);

const STATE = {
  owner_pending: { label: '사장님 수리 대기', tone: 'info' },
  pending: { label: '사장님 수리 대기', tone: 'info' },
  approved: { label: '수리됨 · 퇴직 예정', tone: 'success' },
  processed: { label: '퇴직 처리됨', tone: 'success' },
  returned: { label: '반려됨', tone: 'warning' },
  cancelled: { label: '제출 취소', tone: 'muted' },
};

const statement = (date) =>
  `본인은 ${date || '(퇴직 희망일)'}자로 퇴직하고자 하며, 본인의 자유로운 의사에 따라 이 사직서를 제출합니다.`;

function localToday() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function stateBadge(status) {
  const s = STATE[status] || { label: status, tone: 'muted' };
  return h('span', { class: `letter-state letter-state-${s.tone}` }, s.label);
}

function nextStep(item) {
  switch (item.status) {
    case 'owner_pending':
    case 'pending':
      return '사장님이 사직서를 확인하고 서명하면 수리됩니다. 수리 전에는 제출을 취소할 수 있습니다.';
    case 'approved':
      return `${formatDate(item.retirementDate)}에 퇴직 처리됩니다. 그날까지 근로계약이 유지됩니다.`;
    case 'returned':
      return '사장님이 사직서를 반려했습니다. 내용을 고쳐 다시 제출할 수 있습니다.';
    case 'cancelled':
      return '제출을 취소한 사직서입니다.';
    default:
      return '';
  }
}

function letterCard(item, { onWithdraw }) {
  const facts = h('dl', { class: 'letter-facts' },
    h('dt', {}, '매장'), h('dd', {}, item.storeName || '—'),
    h('dt', {}, '퇴직 희망일'), h('dd', {}, formatDate(item.retirementDate)),
    h('dt', {}, '사직 사유'), h('dd', {}, item.reason || '—'),
    item.handoverNotes && [h('dt', {}, '인수인계'), h('dd', {}, item.handoverNotes)],
    h('dt', {}, '제출'), h('dd', {}, formatDateTime(item.submittedAt)),
    item.ownerSignedAt && [h('dt', {}, '사장님 서명'), h('dd', {}, formatDateTime(item.ownerSignedAt))],
    item.processedAt && [h('dt', {}, '퇴직 처리'), h('dd', {}, formatDateTime(item.processedAt))]);
  const withdraw = (item.status === 'owner_pending')
    && h('button', { type: 'button', class: 'danger-outline', onclick: (e) => onWithdraw(item, e.currentTarget) }, '제출 취소');
  return h('article', { class: 'card letter-card', dataset: { status: item.status, id: item.id }, 'aria-label': '사직서' },
    h('div', { class: 'letter-head' }, h('strong', {}, `사직서 · ${formatDate(item.retirementDate)} 퇴직`), stateBadge(item.status)),
    item.status === 'returned' && item.ownerDecisionNote
      && h('p', { class: 'notice notice-warning owner-note' }, h('b', {}, '사장님 메모: '), item.ownerDecisionNote),
    h('p', { class: 'small muted' }, nextStep(item)),
    facts,
    withdraw && h('div', { class: 'actions' }, withdraw));
}

function letterForm(data, { onSubmitted, onCancel }) {
  const box = notice();
  const today = localToday();
  const stores = data.stores || [];
  const storeField = field({ label: '사직서를 낼 매장', name: 'storeId', type: 'select', required: true,
    value: stores.length === 1 ? stores[0].id : '',
    options: [{ value: '', label: '매장을 선택하세요' }, ...stores.map((s) => ({ value: s.id, label: s.storeName }))] });
  const dateField = field({ label: '퇴직 희망일', name: 'retirementDate', type: 'date', required: true,
    hint: '이날까지 근무하고, 다음 날부터 퇴직합니다.' });
  const dateInput = dateField.querySelector('input');
  dateInput.min = today;
  const reasonField = field({ label: '사직 사유', name: 'reason', type: 'textarea', rows: 3, required: true });
  const notesField = field({ label: '인수인계 메모', name: 'handoverNotes', type: 'textarea', rows: 3,
    hint: '맡고 있던 일, 전달할 물건이나 비밀번호 변경 요청 등 (선택)' });
  const declaration = h('p', { class: 'letter-statement' }, statement(''));
  dateInput.addEventListener('input', () => { declaration.textContent = statement(dateInput.value); });
  const { element: nameEl, input: nameInput } = nameField('성명', '', '근로자 정보에 등록된 이름과 같게 입력하세요.');
  const { element: padEl, pad } = padField('근로자 서명');
  const submit = h('button', { type: 'submit', class: 'primary' }, '사직서 제출');
  const form = h('form', { class: 'card letter-form', novalidate: true, 'aria-label': '사직서 작성' },
    h('h3', {}, '사직서 작성'),
    box, storeField, dateField, reasonField, notesField,
    h('div', { class: 'letter-statement-box' }, h('span', { class: 'small muted' }, '서약'), declaration),
    nameEl, padEl,
    h('div', { class: 'actions' }, h('button', { type: 'button', class: 'secondary', onclick: onCancel }, '취소'), submit));

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const values = {
      storeId: form.elements.storeId.value,
      retirementDate: dateInput.value,
      reason: form.elements.reason.value.trim(),
      handoverNotes: form.elements.handoverNotes.value.trim(),
      signerName: nameInput.value.trim(),
    };
    if (showFieldErrors(form, {
      storeId: values.storeId ? '' : '사직서를 제출할 매장을 선택해 주세요.',
      retirementDate: !values.retirementDate ? '퇴직 희망일을 입력해 주세요.'
        : values.retirementDate < today ? '퇴직 희망일은 오늘 이후 날짜로 입력해 주세요.' : '',
      reason: values.reason ? '' : '사직 사유를 입력해 주세요.',
    }, box)) return;
    if (!values.signerName) return showNotice(box, 'error', '성명을 입력해 주세요.');
    if (pad.isEmpty()) return showNotice(box, 'error', '서명을 그려 주세요.');
    try {
      await withBusy(submit, () => api.post('/api/worker-resignations', { ...values, signatureDataUrl: pad.toDataURL() }));
      await onSubmitted();
    } catch (error) {
      showError(box, error);
      box.scrollIntoView({ block: 'nearest' });
    }
  });
  return form;
}

export function workerResignationSection() {
  ensureStylesheet('signing');
  ensureStylesheet('resignation');
  const message = notice();
  const body = h('div', { class: 'letter-body' });
  const section = h('section', { class: 'worker-resignation', id: 'resignation', dataset: { nav: '사직서' },
    'aria-labelledby': 'resignation-title' },
    h('h2', { id: 'resignation-title' }, '사직서 제출'), message, body);
  let data = null;

  async function load(flash) {
    try {
      data = await api.get('/api/worker-resignations');
    } catch (error) {
      if (error.status !== 401) showError(message, error);
      return;
    }
    render();
    if (flash) showNotice(message, 'success', flash);
  }

  async function withdraw(item, button) {
    const yes = await confirmDialog({
      title: '사직서 제출 취소',
      message: `${formatDate(item.retirementDate)} 퇴직 희망 사직서의 제출을 취소할까요?`,
      confirmText: '제출 취소',
      cancelText: '돌아가기',
      danger: true,
    });
    if (!yes) return;
    try {
      await withBusy(button, () => api.post(`/api/worker-resignations/${encodeURIComponent(item.id)}/withdraw`));
      await load('사직서 제출을 취소했습니다.');
    } catch (error) {
      showError(message, error);
    }
  }

  function render(writing = false) {
    const requests = data.requests || [];
    const open = requests.find((r) => OPEN.has(r.status));
    const current = open ? [letterCard(open, { onWithdraw: withdraw })] : [];
    let action = null;
    if (!open) {
      if (writing) {
        action = letterForm(data, {
          onSubmitted: () => load('사직서를 제출했습니다. 사장님이 확인하면 알려 드립니다.'),
          onCancel: () => render(false),
        });
      } else if (!(data.stores || []).length) {
        action = h('p', { class: 'notice notice-info' }, '배정된 매장이 없어 사직서를 제출할 수 없습니다.');
      } else {
        action = h('div', { class: 'card letter-start' },
          h('p', {}, '퇴직을 원하면 사직서를 작성해 서명한 뒤 제출하세요. 사장님이 확인하고 서명하면 수리됩니다.'),
          h('button', { type: 'button', class: 'primary', onclick: () => { clearNotice(message); render(true); } }, '사직서 작성'));
      }
    }
    const earlier = requests.filter((r) => r !== open);
    fill(body, current, action,
      earlier.length > 0 && h('details', { class: 'letter-history', open: !open && earlier[0]?.status === 'returned' },
        h('summary', {}, `지난 사직서 ${earlier.length}건`),
        earlier.map((item) => letterCard(item, { onWithdraw: withdraw }))));
    if (writing) body.querySelector('select, input')?.focus();
  }

  load();
  return section;
}
