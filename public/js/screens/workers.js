// Workers of the chosen store (or of all stores): the list with login account, registered phones and
// retirement status (a worker's resignation letter opens in its own dialog), the form that creates
// (with its store) or edits a worker, assignment to another store, and deletion.
import {
  h, fill, field, formValues, notice, showNotice, showError, withBusy, dataTable,
  confirmDialog, formDialog, formatDate, showFieldErrors,
} from '../ui.js';
import { inlineEditor, confirmDeletion } from '../inline_editor.js';
import { phoneProblem, formatPhone } from '../checks.js';
import { openResignationDialog } from '../resignation_owner.js';
import { openSeveranceDialog } from '../severance_panel.js';
import { openFirstLoginCard } from '../first_login_card.js';

const FIELDS = [
  { label: '이름', name: 'name', column: 'name', required: true, autocomplete: 'off' },
  { label: '연락처', name: 'phone', column: 'phone', inputmode: 'tel', placeholder: '010-0000-0000',
    hint: '연락처의 숫자가 근로자의 로그인 계정이 됩니다.' },
  { label: '주민등록번호', name: 'residentNo', column: 'resident_no', placeholder: '000000-0000000' },
  { label: '은행', name: 'bankName', column: 'bank_name' },
  { label: '계좌번호', name: 'bankAccount', column: 'bank_account', inputmode: 'numeric' },
  { label: '생년월일', name: 'birthDate', column: 'birth_date', type: 'date',
    hint: '선택 항목입니다. 근로자명부와 임금대장에 적힙니다.' },
  { label: '주소', name: 'address', column: 'address', wide: true },
  { label: '이력(경력)', name: 'careerNote', column: 'career_note', wide: true,
    hint: '선택 항목입니다. 근로자명부의 이력 칸에 적힙니다.' },
  { label: '메모', name: 'memo', column: 'memo', type: 'textarea', wide: true, rows: 2 },
];

const REQUEST_STATUS = {
  owner_pending: '사직서 수리 대기',
  approved: '퇴직 예정',
  processed: '퇴직 처리됨',
  returned: '사직서 반려됨',
  cancelled: '사직서 취소됨',
  pending: '사직서 대기',
};

const digits = (text) => String(text ?? '').replace(/\D/g, '');

function workerBody(values) {
  const body = {};
  for (const f of FIELDS) body[f.name] = values[f.name] ?? '';
  return body;
}

function statusCell(w, showLetter) {
  const parts = [];
  if (Number(w.is_retired) === 1) {
    parts.push(h('span', { class: 'badge badge-muted' }, '퇴직'),
      w.retired_date && h('span', { class: 'muted small' }, ` ${formatDate(w.retired_date)}`));
  } else {
    parts.push(h('span', { class: 'badge badge-ok' }, '재직'));
  }
  if (w.retirement_request_status) {
    const label = REQUEST_STATUS[w.retirement_request_status] || w.retirement_request_status;
    const date = w.retirement_request_date ? ` · 퇴직일 ${formatDate(w.retirement_request_date)}` : '';
    parts.push(h('div', { class: 'small' }, `${label}${date}`),
      h('button', { type: 'button', class: 'small secondary', onclick: () => showLetter(w),
        'aria-label': `${w.name} 사직서 보기` }, '사직서 보기'));
  }
  return parts;
}

export default {
  id: 'workers',
  title: '근로자',

  async render(view, ctx) {
    const listNotice = notice();
    const editor = inlineEditor(ctx, listNotice);
    const list = h('div', {});
    let workers = [];
    let memberships = new Map(); // worker id -> stores it is assigned to

    const storeName = (id) => ctx.stores.find((s) => s.id === id)?.store_name || '';

    async function load() {
      const listing = ctx.storeId
        ? ctx.api.get('/api/workers', { storeId: ctx.storeId })
        : ctx.api.get('/api/workers/all');
      // The listing row has no stores; each store's own list says who is assigned to it.
      const perStore = Promise.all(ctx.stores.map(async (s) =>
        ({ store: s, rows: await ctx.api.get('/api/workers', { storeId: s.id }) })));
      const [rows, assigned] = await Promise.all([listing, perStore]);
      workers = rows;
      memberships = new Map();
      for (const { store, rows: storeRows } of assigned) {
        for (const w of storeRows) {
          if (!memberships.has(w.id)) memberships.set(w.id, []);
          memberships.get(w.id).push(store);
        }
      }
    }

    // Re-reads the list; false (with the error shown) when that failed.
    async function refresh() {
      let ok = true;
      try {
        await load();
      } catch (error) {
        showError(listNotice, error);
        ok = false;
      }
      drawList();
      return ok;
    }

    function openEditor(worker) {
      const storeField = !worker && field({
        label: '매장', name: 'storeId', type: 'select', required: true,
        value: ctx.storeId || ctx.stores[0]?.id || '',
        options: [{ value: '', label: '매장을 선택하세요' }, ...ctx.stores.map((s) => ({ value: s.id, label: s.store_name }))],
      });
      editor.open({
        label: worker ? '근로자 수정' : '근로자 등록',
        title: worker ? `근로자 정보 수정 · ${worker.name}` : '새 근로자 등록',
        submitText: worker ? '저장' : '등록',
        fields: [storeField, FIELDS.map((f) => field({ ...f, value: worker ? worker[f.column] ?? '' : '' }))],
        onSubmit: async (session) => {
          const values = formValues(session.form);
          const body = workerBody(values);
          if (showFieldErrors(session.form, {
            storeId: !worker && !values.storeId ? '근로자를 등록할 매장을 선택하세요.' : '',
            name: body.name.trim() ? '' : '이름을 입력하세요.',
            phone: phoneProblem(body.phone),
          }, session.box)) return;
          const answer = await withBusy(session.submit, () => (worker
            ? ctx.api.put(`/api/workers/${encodeURIComponent(worker.id)}`, body)
            : ctx.api.post('/api/workers', { ...body, storeId: values.storeId })));
          session.saved = true;
          editor.close();
          if (await refresh()) showNotice(listNotice, 'success', savedMessage(worker, body, answer));
        },
      });
    }

    function savedMessage(worker, body, answer) {
      const name = body.name.trim();
      const phoneDigits = digits(body.phone);
      if (!worker) {
        return answer && answer.accountId
          ? `‘${name}’ 근로자를 등록했습니다. 로그인 계정은 ${phoneDigits}입니다. 처음 비밀번호는 목록의 ‘첫 로그인 안내’에서 보고 인쇄하거나 보낼 수 있습니다.`
          : `‘${name}’ 근로자를 등록했습니다. 연락처가 4자리 미만이라 로그인 계정은 만들어지지 않았습니다.`;
      }
      if (phoneDigits.length >= 4 && phoneDigits !== digits(worker.phone)) {
        return `‘${name}’ 근로자 정보를 저장했습니다. 연락처가 바뀌어 로그인 계정이 ${phoneDigits}(으)로 바뀌고 비밀번호는 처음 비밀번호로 돌아갔습니다.`;
      }
      return `‘${name}’ 근로자 정보를 저장했습니다.`;
    }

    async function assign(worker) {
      const current = new Set((memberships.get(worker.id) || []).map((s) => s.id));
      const choices = ctx.stores.filter((s) => !current.has(s.id));
      const assignedTo = await formDialog({
        title: `매장 배정 · ${worker.name}`,
        description: choices.length
          ? '근로자를 다른 매장에도 배정합니다. 기존 매장 배정은 그대로 남습니다.'
          : '이 근로자는 이미 모든 매장에 배정되어 있습니다.',
        submitText: '배정',
        fields: [{
          label: '배정할 매장', name: 'storeId', type: 'select',
          value: choices[0]?.id || '',
          options: choices.length ? choices.map((s) => ({ value: s.id, label: s.store_name }))
            : [{ value: '', label: '배정할 매장이 없습니다' }],
        }],
        onSubmit: async ({ storeId }) => {
          await ctx.api.post('/api/worker-store-assignments', { workerId: worker.id, storeId });
          return storeId;
        },
      });
      if (assignedTo === null) return;
      if (await refresh()) {
        showNotice(listNotice, 'success', `‘${worker.name}’ 근로자를 ‘${storeName(assignedTo)}’ 매장에 배정했습니다.`);
      }
    }

    async function remove(worker) {
      const yes = await confirmDeletion({
        title: '근로자 삭제',
        question: `‘${worker.name}’ 근로자를 삭제할까요? 되돌릴 수 없습니다.`,
        alsoDeleted: '모든 매장의 배정, 이 근로자의 근로계약과 서명, 근무표, 출퇴근 기록, 급여 자료, 사직서, 등록된 휴대폰. 로그인 계정은 남습니다.',
      });
      if (!yes) return;
      try {
        await ctx.api.del(`/api/workers/${encodeURIComponent(worker.id)}`);
        editor.close();
        if (await refresh()) showNotice(listNotice, 'success', `‘${worker.name}’ 근로자를 삭제했습니다.`);
      } catch (error) {
        showError(listNotice, error);
      }
    }

    // Active phones with the reset that revokes them all (a lost phone, a new phone).
    function phonesCell(w) {
      const count = Number(w.attendance_device_count || 0);
      if (!count) return '0대';
      return [`${count}대 `, h('button', { type: 'button', class: 'small danger-outline', onclick: () => resetPhones(w),
        'aria-label': `${w.name} 등록 휴대폰 초기화` }, '초기화')];
    }

    async function resetPhones(worker) {
      const yes = await confirmDialog({
        title: '등록 휴대폰 초기화',
        message: `‘${worker.name}’ 근로자의 등록 휴대폰을 모두 해제할까요? 다음 출퇴근 때 휴대폰을 다시 등록해야 합니다.`,
        confirmText: '초기화',
        danger: true,
      });
      if (!yes) return;
      try {
        const answer = await ctx.api.post(`/api/workers/${encodeURIComponent(worker.id)}/attendance-devices/reset`);
        if (await refresh()) showNotice(listNotice, 'success', `‘${worker.name}’ 근로자의 휴대폰 ${answer.revoked}대를 해제했습니다.`);
      } catch (error) {
        showError(listNotice, error);
      }
    }

    async function showLetter(worker) {
      await openResignationDialog(ctx, worker);
      await refresh();
    }

    function drawList() {
      fill(list, dataTable({
        rows: workers,
        empty: ctx.store ? '이 매장에 배정된 근로자가 없습니다.' : '등록된 근로자가 없습니다.',
        rowClass: (w) => (Number(w.is_retired) === 1 ? 'retired' : null),
        columns: [
          { label: '이름', value: (w) => h('div', {}, h('strong', {}, w.name),
            w.memo && h('div', { class: 'muted small' }, w.memo)) },
          { label: '연락처', class: 'nowrap', value: (w) => (w.phone ? formatPhone(w.phone) : '—') },
          { label: '로그인 계정', class: 'nowrap', value: (w) => w.account_username || h('span', { class: 'muted' }, '없음') },
          { label: '등록 휴대폰', class: 'num', value: (w) => phonesCell(w) },
          { label: '소속 매장', value: (w) => {
            const list = memberships.get(w.id) || [];
            return list.length ? list.map((s) => h('span', { class: 'chip' }, s.store_name))
              : h('span', { class: 'muted' }, '없음');
          } },
          { label: '상태', value: (w) => statusCell(w, showLetter) },
          { label: '관리', class: 'row-actions', value: (w) => [
            w.account_username && h('button', { type: 'button', class: 'small secondary', onclick: () => openFirstLoginCard(w),
              'aria-label': `${w.name} 첫 로그인 안내` }, '첫 로그인 안내'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => openEditor(w),
              'aria-label': `${w.name} 수정` }, '수정'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => assign(w),
              'aria-label': `${w.name} 매장 배정` }, '매장 배정'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => openSeveranceDialog(ctx, w),
              'aria-label': `${w.name} 퇴직금` }, '퇴직금'),
            h('button', { type: 'button', class: 'small danger-outline', onclick: () => remove(w),
              'aria-label': `${w.name} 삭제` }, '삭제'),
          ] },
        ],
      }));
    }

    fill(view,
      h('div', { class: 'screen-head' },
        h('h1', {}, '근로자', h('small', { class: 'muted' }, ctx.store ? ` · ${ctx.store.store_name}` : ' · 전체 매장')),
        h('button', { type: 'button', class: 'primary', onclick: () => openEditor(null) }, '근로자 추가')),
      editor.element,
      listNotice,
      list);

    await load();
    drawList();
    if (ctx.params[0] === 'new') openEditor(null);
    // From the start screen's list: the letter that waits opens at once.
    const waiting = ctx.query.resignation && workers.find((w) => w.id === ctx.query.resignation);
    if (waiting) {
      ctx.setQuery({ resignation: '' });
      showLetter(waiting);
    }
  },
};
