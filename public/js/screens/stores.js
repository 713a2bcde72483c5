// Stores: the list, the form that creates or edits one (every field of the record), deletion, and
// the store's employer signature (registered through a signing link).
import {
  h, fill, field, formValues, notice, showNotice, showError, withBusy, dataTable,
  confirmDialog, formatWon, formatDate, showFieldErrors, fieldMessage,
} from '../ui.js';
import { inlineEditor } from '../inline_editor.js';
import { linkDialog } from '../signing_link_panel.js';
import { phoneProblem, formatPhone, businessNoProblem, formatBusinessNo, wageNumber, minimumWageWarning } from '../checks.js';
import { todayKst } from '../korea.js';
import { DEFAULT_HOURLY_WAGE, CONTRACT_KEEPING } from '../facts.js';

const FIELDS = [
  { label: '매장명', name: 'storeName', column: 'store_name', required: true },
  { label: '대표자명', name: 'ownerName', column: 'owner_name' },
  { label: '사업자등록번호', name: 'businessNo', column: 'business_no', placeholder: '000-00-00000' },
  { label: '매장 전화번호', name: 'phone', column: 'phone', inputmode: 'tel' },
  { label: '주소', name: 'address', column: 'address', wide: true },
  { label: '업태', name: 'businessType', column: 'business_type', placeholder: '예: 음식점업' },
  { label: '종목', name: 'businessItem', column: 'business_item', placeholder: '예: 커피전문점' },
  { label: '기본 시급(원)', name: 'defaultHourlyWage', column: 'default_hourly_wage', inputmode: 'numeric',
    hint: `비워 두면 ${formatWon(DEFAULT_HOURLY_WAGE)}으로 저장됩니다. 새 계약의 시급 기본값입니다.` },
  { label: '상시 근로자 5인 이상 사업장', name: 'hasFiveOrMore', column: 'has_five_or_more', type: 'checkbox', wide: true,
    hint: '연장·야간·휴일 가산수당 적용 여부를 판단할 때 쓰입니다.' },
  { label: '메모', name: 'memo', column: 'memo', type: 'textarea', wide: true, rows: 2 },
];

// The form's values as the store body; a PUT replaces the whole record, so every key is sent.
// The wage may be typed as "12,000" or "12000원": separators are dropped before the server checks it.
function storeBody(values) {
  return {
    storeName: values.storeName,
    ownerName: values.ownerName,
    businessNo: values.businessNo,
    phone: values.phone,
    address: values.address,
    businessType: values.businessType,
    businessItem: values.businessItem,
    defaultHourlyWage: values.defaultHourlyWage.replace(/[,\s]/g, '').replace(/원$/, ''),
    hasFiveOrMore: values.hasFiveOrMore,
    memo: values.memo,
  };
}

function formFieldsFor(store) {
  return FIELDS.map((f) => {
    let value = store ? store[f.column] : '';
    if (f.name === 'hasFiveOrMore') value = store ? Number(store.has_five_or_more) === 1 : false;
    if (f.name === 'defaultHourlyWage') value = store ? String(store.default_hourly_wage ?? '') : '';
    return field({ ...f, value: value ?? '' });
  });
}

export default {
  id: 'stores',
  title: '매장',

  async render(view, ctx) {
    const listNotice = notice();
    const editor = inlineEditor(ctx, listNotice);
    const list = h('div', {});

    const openEditor = (store) => {
      const { form } = editor.open({
        label: store ? '매장 수정' : '매장 등록',
        title: store ? `매장 정보 수정 · ${store.store_name}` : '새 매장 등록',
        submitText: store ? '저장' : '등록',
        fields: formFieldsFor(store),
        onSubmit: async (session) => {
          const values = formValues(session.form);
          const wage = values.defaultHourlyWage.trim();
          if (showFieldErrors(session.form, {
            storeName: values.storeName.trim() ? '' : '매장명을 입력하세요.',
            businessNo: businessNoProblem(values.businessNo),
            phone: phoneProblem(values.phone),
            defaultHourlyWage: wage && wageNumber(wage) === null ? '시급은 숫자로 입력하세요. 예: 10320'
              : wage && wageNumber(wage) === 0 ? '시급이 0원입니다. 비워 두면 기본값이 들어갑니다.' : '',
          }, session.box)) return;
          const body = storeBody(values);
          await withBusy(session.submit, () => (store
            ? ctx.api.put(`/api/stores/${encodeURIComponent(store.id)}`, body)
            : ctx.api.post('/api/stores', body)));
          session.saved = true;
          editor.close();
          await refreshList();
          showNotice(listNotice, 'success', store ? '매장 정보를 저장했습니다.' : `‘${body.storeName.trim()}’ 매장을 등록했습니다.`);
        },
      });
      const wageField = form.querySelector('[data-field="defaultHourlyWage"]');
      const drawWage = () => fieldMessage(wageField, 'warning',
        minimumWageWarning(wageNumber(form.elements.defaultHourlyWage.value) || 0, todayKst()));
      form.addEventListener('input', drawWage);
      drawWage();
    };

    const remove = async (store) => {
      const yes = await confirmDialog({
        title: '매장 삭제',
        message: `‘${store.store_name}’ 매장을 삭제할까요? 이 매장의 근로자 배정, 근로계약과 서명, 근무표, 출퇴근 기록, 급여 자료가 함께 삭제되며 되돌릴 수 없습니다. 근로자 정보는 남습니다. ${CONTRACT_KEEPING}`,
        confirmText: '삭제',
        danger: true,
      });
      if (!yes) return;
      try {
        await ctx.api.del(`/api/stores/${encodeURIComponent(store.id)}`);
        editor.close();
        await refreshList();
        showNotice(listNotice, 'success', `‘${store.store_name}’ 매장을 삭제했습니다.`);
      } catch (error) {
        showError(listNotice, error);
      }
    };

    // The store's employer signature: a link the owner opens on a phone (or here) to draw it once.
    const requestOwnerSignature = async (store, button) => {
      try {
        const answer = await withBusy(button, () => ctx.api.post(`/api/stores/${encodeURIComponent(store.id)}/owner-signature-request`));
        await linkDialog({ title: `${answer.storeName} 사장님 서명 등록`, answer, openHere: true,
          note: '휴대폰 카메라로 QR 코드를 찍거나 이 기기에서 열어 서명하세요. 한 번 등록하면 이 매장의 모든 근로계약서에 사용자 서명으로 들어갑니다.' });
        await refreshList();
      } catch (error) {
        showError(listNotice, error);
      }
    };

    const drawList = () => {
      fill(list, dataTable({
        rows: ctx.stores,
        empty: '등록된 매장이 없습니다. ‘매장 추가’로 첫 매장을 등록하세요.',
        columns: [
          { label: '매장명', value: (s) => h('div', {}, h('strong', {}, s.store_name),
            s.address && h('div', { class: 'muted small' }, s.address)) },
          { label: '대표자', value: (s) => s.owner_name || '—' },
          { label: '사업자등록번호', class: 'nowrap', value: (s) => (s.business_no ? formatBusinessNo(s.business_no) : '—') },
          { label: '전화번호', class: 'nowrap', value: (s) => (s.phone ? formatPhone(s.phone) : '—') },
          { label: '기본 시급', class: 'num', value: (s) => formatWon(s.default_hourly_wage) },
          { label: '5인 이상', value: (s) => (Number(s.has_five_or_more) === 1 ? '예' : '아니오') },
          { label: '사장님 서명', value: (s) => (s.owner_signature_signed_at
            ? h('div', { class: 'store-signature' }, h('span', { class: 'badge badge-ok' }, '등록됨'),
              h('span', { class: 'muted small' }, `${s.owner_signature_signer_name || ''} · ${formatDate(s.owner_signature_signed_at)}`))
            : h('span', { class: 'badge badge-warn' }, '미등록')) },
          { label: '관리', class: 'row-actions', value: (s) => [
            h('button', { type: 'button', class: 'small secondary', onclick: () => openEditor(s),
              'aria-label': `${s.store_name} 수정` }, '수정'),
            h('button', { type: 'button', class: s.owner_signature_signed_at ? 'small secondary' : 'small primary',
              onclick: (e) => requestOwnerSignature(s, e.currentTarget),
              'aria-label': `${s.store_name} 사장님 ${s.owner_signature_signed_at ? '서명 다시 등록' : '서명 등록'}` },
            s.owner_signature_signed_at ? '서명 다시 등록' : '서명 등록'),
            h('button', { type: 'button', class: 'small danger-outline', onclick: () => remove(s),
              'aria-label': `${s.store_name} 삭제` }, '삭제'),
          ] },
        ],
      }));
    };

    async function refreshList() {
      try {
        await ctx.reloadStores();
      } finally {
        drawList();
      }
    }

    fill(view,
      h('div', { class: 'screen-head' },
        h('h1', {}, '매장'),
        h('button', { type: 'button', class: 'primary', onclick: () => openEditor(null) }, '매장 추가')),
      editor.element,
      listNotice,
      list);

    await ctx.reloadStores();
    drawList();
    if (ctx.params[0] === 'new') openEditor(null);
  },
};
