// The store's shift templates (#/schedule/templates): named weekly patterns with their break
// rule, which the contract form offers to fill its weekly hours from.
import {
  h, fill, field, formValues, notice, showNotice, showError, clearNotice, withBusy, dataTable, confirmDialog,
  showFieldErrors,
} from '../ui.js';
import { formatHours, patternSummary, patternWeekMinutes, weeklyPatternEditor, breakTypeControl } from '../weekly_pattern.js';
import { breakTypeLabel } from '../facts.js';
import { noWorkDayWarning } from '../checks.js';

export async function renderTemplates(body, ctx) {
  if (!ctx.store) {
    fill(body, h('div', { class: 'notice notice-info' }, '위쪽의 매장 선택에서 시간표를 관리할 매장을 고르세요.'));
    return;
  }
  const listNotice = notice();
  const editor = h('div', { class: 'editor', hidden: true });
  const list = h('div', {});

  const closeEditor = () => {
    editor.hidden = true;
    editor.replaceChildren();
  };

  const openEditor = (template) => {
    const box = notice();
    const pattern = weeklyPatternEditor(template ? template.weekly_pattern : {});
    const rule = breakTypeControl(template ? template.break_type : 'hourly_10');
    const submit = h('button', { type: 'submit', class: 'primary' }, template ? '저장' : '등록');
    const form = h('form', { novalidate: true, class: 'card form-card', 'aria-label': template ? '시간표 수정' : '시간표 등록' },
      h('h2', {}, template ? `시간표 수정 · ${template.name}` : '새 시간표'),
      h('div', { class: 'form-grid' },
        field({ label: '시간표명', name: 'name', value: template ? template.name : '', required: true, placeholder: '예: 평일 오픈조' }),
        rule.element,
        field({ label: '계약서 휴게시간(분)', name: 'breakMinutes', type: 'number', inputmode: 'numeric',
          value: template ? String(template.break_minutes ?? 0) : '0', hint: '요일에 휴게를 따로 적지 않은 날에 씁니다.' }),
        field({ label: '표시 순서', name: 'sortOrder', type: 'number', inputmode: 'numeric',
          value: template ? String(template.sort_order ?? 0) : '0', hint: '작은 수가 먼저 나옵니다.' }),
        template && field({ label: '사용', name: 'isActive', type: 'checkbox', value: Number(template.is_active) === 1,
          hint: '끄면 계약서 작성 때 목록에 나오지 않습니다.' })),
      h('h3', {}, '요일별 근무시간'),
      pattern.element,
      box,
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'secondary', onclick: closeEditor }, '취소'),
        submit));
    const warning = h('p', { class: 'field-warning', hidden: true });
    pattern.element.after(warning);
    const drawWarning = () => {
      const text = noWorkDayWarning(pattern.value());
      warning.textContent = text;
      warning.hidden = !text;
    };
    form.addEventListener('change', drawWarning);
    drawWarning();
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      clearNotice(box);
      const values = formValues(form);
      const errors = { name: values.name.trim() ? '' : '시간표명을 입력하세요.' };
      if (values.breakMinutes.trim() && !/^\d+$/.test(values.breakMinutes.trim())) errors.breakMinutes = '휴게시간은 분 단위 숫자로 입력하세요.';
      const badDay = pattern.check();
      if (showFieldErrors(form, errors) || badDay) {
        if (badDay && !Object.values(errors).some(Boolean)) badDay.scrollIntoView({ block: 'center' });
        return;
      }
      const payload = {
        name: values.name,
        breakType: rule.value(),
        breakMinutes: values.breakMinutes.trim(),
        weeklyPattern: pattern.value(),
        sortOrder: values.sortOrder.trim(),
      };
      try {
        if (template) {
          payload.isActive = values.isActive;
          await withBusy(submit, () => ctx.api.put(`/api/shift-templates/${encodeURIComponent(template.id)}`, payload));
        } else {
          await withBusy(submit, () => ctx.api.post('/api/shift-templates', { ...payload, storeId: ctx.store.id }));
        }
        closeEditor();
        showNotice(listNotice, 'success', template ? '시간표를 저장했습니다.' : `‘${values.name.trim()}’ 시간표를 등록했습니다.`);
        await drawList();
      } catch (error) {
        showError(box, error);
      }
    });
    fill(editor, form);
    editor.hidden = false;
    clearNotice(listNotice);
    form.querySelector('input').focus();
  };

  const remove = async (template) => {
    const yes = await confirmDialog({
      title: '시간표 삭제',
      message: `‘${template.name}’ 시간표를 삭제할까요? 이 시간표로 채운 계약서의 근무시간은 그대로 남습니다.`,
      confirmText: '삭제',
      danger: true,
    });
    if (!yes) return;
    try {
      await ctx.api.del(`/api/shift-templates/${encodeURIComponent(template.id)}`);
      closeEditor();
      showNotice(listNotice, 'success', `‘${template.name}’ 시간표를 삭제했습니다.`);
      await drawList();
    } catch (error) {
      showError(listNotice, error);
    }
  };

  async function drawList() {
    const templates = await ctx.api.get('/api/shift-templates', { storeId: ctx.store.id });
    fill(list, dataTable({
      rows: templates,
      empty: '등록된 시간표가 없습니다. ‘시간표 추가’로 자주 쓰는 근무시간을 저장해 두면 계약서를 쓸 때 불러올 수 있습니다.',
      rowClass: (t) => (Number(t.is_active) === 1 ? null : 'retired'),
      columns: [
        { label: '시간표명', value: (t) => h('strong', {}, t.name) },
        { label: '요일별 근무시간', value: (t) => patternSummary(t.weekly_pattern) },
        { label: '주 근무시간', class: 'num', value: (t) => formatHours(patternWeekMinutes(t.weekly_pattern)) },
        { label: '휴게방식', value: (t) => breakTypeLabel(t.break_type) },
        { label: '순서', class: 'num', value: (t) => String(t.sort_order) },
        { label: '사용', value: (t) => (Number(t.is_active) === 1
          ? h('span', { class: 'badge badge-ok' }, '사용') : h('span', { class: 'badge badge-muted' }, '사용 안 함')) },
        { label: '관리', class: 'row-actions', value: (t) => [
          h('button', { type: 'button', class: 'small secondary', onclick: () => openEditor(t), 'aria-label': `${t.name} 수정` }, '수정'),
          h('button', { type: 'button', class: 'small danger-outline', onclick: () => remove(t), 'aria-label': `${t.name} 삭제` }, '삭제'),
        ] },
      ],
    }));
  }

  fill(body,
    h('div', { class: 'toolbar spread' },
      h('p', { class: 'muted' }, `${ctx.store.store_name}의 근무시간 묶음입니다. 계약서를 쓸 때 골라 요일별 근무시간을 채웁니다.`),
      h('button', { type: 'button', class: 'primary', onclick: () => openEditor(null) }, '시간표 추가')),
    editor,
    listNotice,
    list);
  await drawList();
}
