// The shift template picker of the contract form: lists the chosen store's active templates and,
// when the owner picks one, hands the form the template's pattern and break rule together with
// how the pattern was filled in (schedule_source "template" and the template's id).
//
//   import { shiftTemplatePicker } from '../template_picker.js';
//   const picker = shiftTemplatePicker({
//     api: ctx.api,
//     storeId: contract.store_id,               // '' shows "매장을 먼저 선택하세요"
//     scheduleSource: contract.schedule_source, // 'manual' | 'template'
//     shiftTemplateId: contract.shift_template_id,
//     onPick: (fill) => {                        // fill = { weeklyPattern, breakType, breakMinutes,
//       patternEditor.set(fill.weeklyPattern);  //         scheduleSource, shiftTemplateId }
//       ...                                     // fill for "직접 입력" has only the last two keys
//     },
//   });
//   form.append(picker.element);
//   storeSelect.onchange = () => picker.setStore(storeSelect.value);
//   body.scheduleSource = picker.value().scheduleSource; body.shiftTemplateId = picker.value().shiftTemplateId;
//   picker.markManual();   // call when the owner edits the pattern by hand after picking
import { h, fill, errorMessage } from './ui.js';
import { patternSummary, readPattern } from './weekly_pattern.js';

// The contract values a template fills in.
export function templateFill(template) {
  return {
    weeklyPattern: readPattern(template.weekly_pattern),
    breakType: template.break_type || 'hourly_10',
    breakMinutes: Number(template.break_minutes) || 0,
    scheduleSource: 'template',
    shiftTemplateId: template.id,
  };
}

export const SCHEDULE_SOURCE_LABELS = { manual: '직접 입력', template: '매장 기본 시간표' };

let pickerCounter = 0;

export function shiftTemplatePicker({ api, storeId = '', scheduleSource = 'manual', shiftTemplateId = '', onPick }) {
  const id = `shift-template-picker-${++pickerCounter}`;
  const select = h('select', { id });
  const hint = h('small', { class: 'hint' });
  let templates = [];
  let source = scheduleSource === 'template' ? 'template' : 'manual';
  let chosen = source === 'template' ? String(shiftTemplateId || '') : '';
  let loading = Promise.resolve();

  const draw = () => {
    const options = [h('option', { value: '' }, '직접 입력')];
    for (const t of templates) {
      if (Number(t.is_active) !== 1 && t.id !== chosen) continue;
      options.push(h('option', { value: t.id }, Number(t.is_active) === 1 ? t.name : `${t.name} (사용 안 함)`));
    }
    // A template that was deleted after the contract used it still shows as the recorded choice.
    if (chosen && !templates.some((t) => t.id === chosen)) {
      options.push(h('option', { value: chosen }, '삭제된 시간표'));
    }
    fill(select, options);
    select.value = source === 'template' ? chosen : '';
    const current = templates.find((t) => t.id === select.value);
    hint.textContent = current ? patternSummary(current.weekly_pattern) : '요일별 근무시간을 직접 입력합니다.';
  };

  async function setStore(nextStoreId) {
    storeId = nextStoreId || '';
    templates = [];
    if (!storeId) {
      fill(select, h('option', { value: '' }, '직접 입력'));
      hint.textContent = '매장을 먼저 선택하면 매장 기본 시간표를 고를 수 있습니다.';
      return;
    }
    loading = (async () => {
      try {
        templates = await api.get('/api/shift-templates', { storeId });
      } catch (error) {
        templates = [];
        hint.textContent = `시간표를 불러오지 못했습니다: ${errorMessage(error)}`;
        return;
      }
      draw();
    })();
    await loading;
  }

  select.addEventListener('change', () => {
    const template = templates.find((t) => t.id === select.value);
    if (template) {
      source = 'template';
      chosen = template.id;
      draw();
      if (onPick) onPick(templateFill(template), template);
    } else {
      source = 'manual';
      chosen = '';
      draw();
      if (onPick) onPick({ scheduleSource: 'manual', shiftTemplateId: '' }, null);
    }
  });

  const element = h('div', { class: 'field template-picker' },
    h('label', { for: id }, '매장 기본 시간표'), select, hint);
  setStore(storeId);

  return {
    element,
    setStore,
    // Resolves once the store's templates are listed (for callers that must wait).
    ready: () => loading,
    value: () => ({ scheduleSource: source, shiftTemplateId: source === 'template' ? chosen : '' }),
    markManual() {
      source = 'manual';
      chosen = '';
      draw();
    },
  };
}
