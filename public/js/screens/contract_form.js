// The contract form with every term, in the contracts screen's editor: the store and worker, the
// period, the wage and its pay days, employment type and tax, breaks and premiums, and the weekly
// pattern (typed, or taken from a shift template). Changing a term of an existing contract asks
// for the change reason and the effective date; the server records the change as a revision
// that applies from that date. Warnings (below the minimum wage, overlapping contracts, no
// weekly holiday) let the owner save; problems do not.
import { h, fill, field, showError, withBusy, confirmDialog, formatDate, formatWon, fieldMessage, showFieldErrors } from '../ui.js';
import { todayKst } from '../korea.js';
import {
  WEEKDAYS, PAY_TYPES, PAY_DAYS, EMPLOYMENT_TYPES, TAX_METHODS, DEFAULT_HOURLY_WAGE, WEEKLY_HOLIDAY_MIN_MINUTES,
  STATUTORY_PREMIUM,
} from '../facts.js';
import {
  periodProblem, wageProblem, wageNumber, minimumWageWarning, noWorkDayWarning, overlappingContracts,
} from '../checks.js';
import { weeklyPatternEditor, breakTypeControl, readPattern, patternWeekMinutes } from '../weekly_pattern.js';
import { shiftTemplatePicker } from '../template_picker.js';

export const NO_WEEKLY_HOLIDAY_WARNING = '주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.';

const WITHHOLDING_RATES = [
  { value: '100', label: '100%' },
  { value: '80', label: '80%' },
  { value: '120', label: '120%' },
];

const REASON_MESSAGE = '계약 내용을 변경한 사유를 입력하세요.';
const DATE_MESSAGE = '변경 적용일을 올바르게 입력하세요.';

// Sunday when the pattern leaves it free, else the first day off after the last working day;
// '' when every day or no day is worked.
function proposedHolidayDay(value) {
  const pattern = readPattern(value);
  const works = (day) => Boolean(pattern[String(day)]?.enabled);
  let last = -1;
  for (let day = 0; day < 7; day += 1) if (works(day)) last = day;
  if (last < 0) return '';
  if (!works(6)) return 'sun';
  for (let step = 1; step <= 7; step += 1) {
    const day = (last + step) % 7;
    if (!works(day)) return WEEKDAYS[day].value;
  }
  return '';
}

// A number control's text as a number when it reads as one; anything else goes as typed, so the
// server's refusal names the problem.
function numberOrText(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed !== '' && Number.isFinite(Number(trimmed)) ? Number(trimmed) : trimmed;
}

// Order-free comparison of two JSON values (numbers by value).
function sameValue(a, b) {
  if (typeof a === 'number' || typeof b === 'number') return typeof a === typeof b && a === b;
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const key of keys) if (!sameValue(a[key], b[key])) return false;
    return true;
  }
  return a === b;
}

// The pattern to send: a day the owner left as it was keeps its stored object exactly (so an
// unchanged pattern makes no revision), and a day off that the contract never had stays absent.
function stablePattern(edited, original) {
  const out = {};
  for (const [key, now] of Object.entries(edited)) {
    const before = original[key];
    if (before && typeof before === 'object') {
      const same = Boolean(before.enabled) === Boolean(now.enabled)
        && (!now.enabled || ((before.start || '') === now.start && (before.end || '') === now.end
          && (Number(before.breakMinutes) || 0) === now.breakMinutes));
      out[key] = same ? before : now;
    } else if (now.enabled) {
      out[key] = now;
    }
  }
  for (const [key, value] of Object.entries(original)) {
    if (!(key in edited)) out[key] = value;
  }
  return out;
}

export function contractPeriod(c) {
  return `${formatDate(c.start_date)} ~ ${c.end_date ? formatDate(c.end_date) : '기간 정함 없음'}`;
}

// What the list says after a save.
function savedMessage(answer) {
  if (!answer || !answer.confirmationRequired) {
    return '근로계약을 저장했습니다. 바뀐 계약 조건이 없어 변경 이력은 만들어지지 않았습니다.';
  }
  const adj = answer.scheduleAdjustment || {};
  const counts = Number(adj.created || 0) + Number(adj.updated || 0) + Number(adj.removed || 0);
  return `근로계약을 저장했습니다. ${formatDate(answer.effectiveDate)}부터 적용되는 변경 이력을 만들었습니다.`
    + (counts ? ` 근무표를 맞췄습니다 (추가 ${adj.created || 0}, 변경 ${adj.updated || 0}, 삭제 ${adj.removed || 0}).` : '');
}

// The form's fields of contract c (the stored row; {} for a new one) by term, each a field()
// element. initialStore: the store chosen first; wage: its default hourly wage.
function contractFields(ctx, c, { isNew, initialStore, wage }) {
  const storeOptions = [{ value: '', label: '매장을 선택하세요' },
    ...ctx.stores.map((s) => ({ value: s.id, label: s.store_name }))];
  const f = (props) => field({ ...props, value: props.value ?? '' });
  return {
    store: f({ label: '매장', name: 'storeId', type: 'select', required: true, options: storeOptions, value: initialStore }),
    worker: f({ label: '근로자', name: 'workerId', type: 'select', required: true, options: [] }),
    title: f({ label: '계약명', name: 'title', required: !isNew, value: c.title ?? '근로계약서',
      placeholder: '예: 주말 홀 근무 계약' }),
    workplace: f({ label: '근무지', name: 'workplace', value: c.workplace, placeholder: '매장 주소 또는 근무 장소' }),
    job: f({ label: '업무내용', name: 'job', value: c.job, placeholder: '예: 홀 서빙, 주방 보조' }),
    startDate: f({ label: '계약 시작일', name: 'startDate', type: 'date', required: true, value: c.start_date }),
    endDate: f({ label: '계약 종료일', name: 'endDate', type: 'date', value: c.end_date,
      hint: '비워 두면 기간의 정함이 없는 계약입니다.' }),
    hourlyWage: f({ label: '시급(원)', name: 'hourlyWage', type: 'number', required: true, inputmode: 'numeric',
      value: c.hourly_wage ?? wage }),
    payType: f({ label: '급여 지급방식', name: 'payType', type: 'select', options: PAY_TYPES, value: c.pay_type || 'monthly' }),
    payDayType: f({ label: '급여 지급일', name: 'payDayType', type: 'select', options: [] }),
    payDayWeekday: f({ label: '지급 요일', name: 'payDayWeekday', type: 'select', options: WEEKDAYS, value: 'mon' }),
    payDayDate: f({ label: '지급일(익월 며칠)', name: 'payDayDate', type: 'number', inputmode: 'numeric',
      placeholder: '1~31' }),
    weeklyHolidayPayDay: f({ label: '주휴수당 지급요일', name: 'weeklyHolidayPayDay', type: 'select',
      options: [{ value: '', label: '정하지 않음' }, ...WEEKDAYS], value: c.weekly_holiday_pay_day || '' }),
    employmentType: f({ label: '근로형태', name: 'employmentType', type: 'select', options: EMPLOYMENT_TYPES,
      value: c.employment_type || 'part_time' }),
    taxMethod: f({ label: '세금 처리방식', name: 'taxMethod', type: 'select', options: TAX_METHODS,
      value: c.tax_method || 'earned_income' }),
    taxFamilyCount: f({ label: '공제대상 가족 수', name: 'taxFamilyCount', type: 'number', inputmode: 'numeric',
      value: c.tax_family_count ?? 1, hint: '본인 포함, 1~10명' }),
    taxChildCount: f({ label: '8~20세 자녀 수', name: 'taxChildCount', type: 'number', inputmode: 'numeric',
      value: c.tax_child_count ?? 0, hint: '0~10명' }),
    taxWithholdingRate: f({ label: '원천징수 비율', name: 'taxWithholdingRate', type: 'select', options: WITHHOLDING_RATES,
      value: String(c.tax_withholding_rate ?? 100) }),
    breakMinutes: f({ label: '휴게시간(분)', name: 'breakMinutes', type: 'number', inputmode: 'numeric',
      value: c.break_minutes ?? 0, hint: '요일별 휴게가 없는 날에 근무표가 쓰는 휴게시간입니다.' }),
    overtimeMultiplier: f({ label: '연장근로 가산배율', name: 'overtimeMultiplier', type: 'number', inputmode: 'decimal',
      value: c.overtime_multiplier ?? STATUTORY_PREMIUM }),
    nightMultiplier: f({ label: '야간근로 가산배율', name: 'nightMultiplier', type: 'number', inputmode: 'decimal',
      value: c.night_multiplier ?? STATUTORY_PREMIUM }),
    holidayMultiplier: f({ label: '휴일근로 가산배율', name: 'holidayMultiplier', type: 'number', inputmode: 'decimal',
      value: c.holiday_multiplier ?? STATUTORY_PREMIUM }),
    changeReason: f({ label: '변경 사유', name: 'changeReason', type: 'textarea', rows: 2, wide: true, required: true,
      hint: '변경된 항목 확인서에 자동으로 적힙니다.' }),
    changeEffectiveDate: f({ label: '변경 적용일', name: 'changeEffectiveDate', type: 'date', required: true,
      hint: '이 날부터 바뀐 내용이 근무표와 급여에 적용됩니다.' }),
  };
}

// The field a refusal of the server concerns, by its message; '' for one of the whole form.
function refusedField(message) {
  if (message.startsWith(REASON_MESSAGE)) return 'changeReason';
  if (message === DATE_MESSAGE) return 'changeEffectiveDate';
  if (message.startsWith('계약 종료일')) return 'endDate';
  if (message.startsWith('시급')) return 'hourlyWage';
  return '';
}

// The choices that follow others: the pay days of the pay type (and the weekday or date of a
// custom one), and the simplified tax table's details only with that tax method.
function followChoices(c, fields, control) {
  function drawPayDays(selected) {
    const type = control('payType').value;
    const options = PAY_DAYS[type] || PAY_DAYS.monthly;
    const select = control('payDayType');
    fill(select, options.map((o) => h('option', { value: o.value }, o.label)));
    select.value = options.some((o) => o.value === selected) ? selected : options[0].value;
    drawPayDayValue();
  }
  function drawPayDayValue() {
    const custom = control('payDayType').value === 'custom';
    const type = control('payType').value;
    fields.payDayWeekday.hidden = !(custom && type === 'weekly');
    fields.payDayDate.hidden = !(custom && type !== 'weekly');
  }
  function drawTaxDetails() {
    const simplified = control('taxMethod').value === 'earned_income';
    for (const key of ['taxFamilyCount', 'taxChildCount', 'taxWithholdingRate']) fields[key].hidden = !simplified;
  }
  if (c.pay_day_value) {
    if ((c.pay_type || 'monthly') === 'weekly') control('payDayWeekday').value = c.pay_day_value;
    else control('payDayDate').value = c.pay_day_value;
  }
  drawPayDays(c.pay_day_type || '');
  drawTaxDetails();
  control('payType').addEventListener('change', () => drawPayDays(''));
  control('payDayType').addEventListener('change', drawPayDayValue);
  control('taxMethod').addEventListener('change', drawTaxDetails);
}

// What the law asks of the premiums: a store of five or more must add at least half; below five
// the law sets none and the contract's multipliers are used.
function premiumNoteText(five, values) {
  const low = ['overtimeMultiplier', 'nightMultiplier', 'holidayMultiplier']
    .some((key) => Number(values[key]) < STATUTORY_PREMIUM);
  if (!five) return '상시 근로자 5인 미만 사업장은 연장·야간·휴일근로 가산수당이 법으로 정해져 있지 않습니다. 계약한 배율대로 계산합니다.';
  return low ? '5인 이상 사업장은 연장·야간·휴일근로에 50% 이상 가산해야 합니다.' : '';
}

// The request body of the form as it stands: every term, numbers as numbers where they read as
// ones, and the weekly pattern that keeps the stored days left as they were.
function contractBody(control, { breakRule, pattern, storedPattern, picker }) {
  const payType = control('payType').value;
  const payDayType = control('payDayType').value;
  let payDayValue = '';
  if (payDayType === 'custom') {
    payDayValue = payType === 'weekly' ? control('payDayWeekday').value : String(control('payDayDate').value).trim();
  }
  const picked = picker.value();
  return {
    storeId: control('store').value,
    workerId: control('worker').value,
    title: control('title').value,
    workplace: control('workplace').value,
    job: control('job').value,
    startDate: control('startDate').value,
    endDate: control('endDate').value,
    hourlyWage: numberOrText(control('hourlyWage').value),
    payType,
    payDayType,
    payDayValue,
    weeklyHolidayPayDay: control('weeklyHolidayPayDay').value,
    employmentType: control('employmentType').value,
    taxMethod: control('taxMethod').value,
    taxFamilyCount: numberOrText(control('taxFamilyCount').value),
    taxChildCount: numberOrText(control('taxChildCount').value),
    taxWithholdingRate: numberOrText(control('taxWithholdingRate').value),
    breakType: breakRule.value(),
    breakMinutes: numberOrText(control('breakMinutes').value),
    overtimeMultiplier: numberOrText(control('overtimeMultiplier').value),
    nightMultiplier: numberOrText(control('nightMultiplier').value),
    holidayMultiplier: numberOrText(control('holidayMultiplier').value),
    weeklyPattern: stablePattern(pattern.value(), storedPattern),
    scheduleSource: picked.scheduleSource,
    shiftTemplateId: picked.shiftTemplateId,
  };
}

// The warnings that let the owner save, under their fields: a wage below the minimum, a period
// that overlaps the worker's other contracts in the store, a pattern without a working day, and
// a week that earns the weekly holiday without a holiday day.
function drawContractWarnings(fields, patternWarning, values, { wageText, others }) {
  fieldMessage(fields.hourlyWage, 'warning', wageProblem(wageText) ? ''
    : minimumWageWarning(values.hourlyWage, values.startDate || todayKst()));
  fieldMessage(fields.startDate, 'warning', others.length
    ? `이 근로자의 같은 매장 계약과 기간이 겹칩니다: ${others.map((o) => `${o.title || '근로계약'} (${contractPeriod(o)})`).join(', ')}` : '');
  const noDay = noWorkDayWarning(values.weeklyPattern);
  patternWarning.textContent = noDay;
  patternWarning.hidden = !noDay;
  fieldMessage(fields.weeklyHolidayPayDay, 'warning',
    !values.weeklyHolidayPayDay && patternWeekMinutes(values.weeklyPattern) >= WEEKLY_HOLIDAY_MIN_MINUTES ? NO_WEEKLY_HOLIDAY_WARNING : '');
}

// What stops a save, by field name ('' where nothing does).
function contractProblems(values, { isNew, wageText, breakText }) {
  return {
    storeId: values.storeId ? '' : '매장을 선택하세요.',
    workerId: values.workerId ? '' : '근로자를 선택하세요.',
    title: !isNew && !String(values.title).trim() ? '계약명을 입력하세요.' : '',
    startDate: values.startDate ? '' : '계약 시작일을 입력하세요.',
    endDate: periodProblem(values.startDate, values.endDate),
    hourlyWage: wageProblem(wageText),
    breakMinutes: /^\d*$/.test(String(breakText).trim()) ? '' : '휴게시간은 분 단위 숫자로 입력하세요.',
  };
}

// The store's workers as the worker choices: retired ones only when `selected` is one of them, and
// `selected` kept even when the list no longer has it. A failed read is shown in `box`.
async function fillWorkerChoices(ctx, select, storeId, { selected, selectedName, box }) {
  if (!storeId) {
    fill(select, h('option', { value: '' }, '매장을 먼저 선택하세요'));
    return;
  }
  let workers = [];
  try {
    workers = await ctx.api.get('/api/workers', { storeId });
  } catch (error) {
    showError(box, error);
  }
  const options = workers.filter((w) => Number(w.is_retired) !== 1 || w.id === selected)
    .map((w) => ({ value: w.id, label: w.name }));
  if (selected && !options.some((o) => o.value === selected)) {
    options.push({ value: selected, label: selectedName || selected });
  }
  fill(select, h('option', { value: '' }, options.length ? '근로자를 선택하세요' : '이 매장에 근로자가 없습니다'),
    options.map((o) => h('option', { value: o.value }, o.label)));
  select.value = options.some((o) => o.value === selected) ? selected : (options.length === 1 ? options[0].value : '');
}

// The form's sections, in the order the terms are read on paper.
function contractSections(fields, { breakRule, premiumNote, picker, pattern, changeSection }) {
  const section = (title, ...children) => h('fieldset', { class: 'contract-section wide' },
    h('legend', {}, title), ...children);
  const grid = (...children) => h('div', { class: 'form-grid' }, ...children);
  return [
    section('기본 정보', grid(fields.store, fields.worker, fields.title, fields.workplace,
      fields.job, fields.startDate, fields.endDate)),
    section('임금', grid(fields.hourlyWage, fields.payType, fields.payDayType,
      fields.payDayWeekday, fields.payDayDate, fields.weeklyHolidayPayDay)),
    section('근로형태와 세금', grid(fields.employmentType, fields.taxMethod,
      fields.taxFamilyCount, fields.taxChildCount, fields.taxWithholdingRate)),
    section('휴게와 가산수당', grid(breakRule.element, fields.breakMinutes,
      fields.overtimeMultiplier, fields.nightMultiplier, fields.holidayMultiplier), premiumNote),
    section('요일별 근무시간', picker.element, pattern.element),
    changeSection,
  ];
}

// Opens the form of `contract` (null: a new one) in `editor` (inline_editor.js). `contracts`: the
// listed ones, for the overlap warning; onSaved(message) is called before the screen is left.
export async function openContractForm(ctx, editor, { contract, contracts, onSaved }) {
  const isNew = !contract;
  const c = contract || {};

  const initialStore = c.store_id || ctx.storeId || '';
  const storeDefaultWage = (id) => ctx.stores.find((s) => s.id === id)?.default_hourly_wage ?? DEFAULT_HOURLY_WAGE;
  const fields = contractFields(ctx, c, { isNew, initialStore, wage: storeDefaultWage(initialStore) });
  const control = (key) => fields[key].querySelector('input, select, textarea');
  for (const key of ['hourlyWage', 'taxFamilyCount', 'taxChildCount', 'breakMinutes']) control(key).step = 1;
  for (const key of ['overtimeMultiplier', 'nightMultiplier', 'holidayMultiplier']) control(key).step = 0.1;

  const breakRule = breakTypeControl(c.break_type || 'hourly_10');
  const premiumNote = h('p', { class: 'muted small premium-note', hidden: true });
  const storedPattern = readPattern(c.weekly_pattern);
  const pattern = weeklyPatternEditor(storedPattern);
  const picker = shiftTemplatePicker({
    api: ctx.api,
    storeId: initialStore,
    scheduleSource: c.schedule_source || 'manual',
    shiftTemplateId: c.shift_template_id || '',
    onPick: (fillValues) => {
      if (fillValues.weeklyPattern) pattern.set(fillValues.weeklyPattern);
      if (fillValues.breakType) breakRule.set(fillValues.breakType);
      if (fillValues.breakMinutes !== undefined) control('breakMinutes').value = fillValues.breakMinutes;
      updateChangeSection();
    },
  });
  pattern.element.addEventListener('input', () => {
    if (picker.value().scheduleSource === 'template') picker.markManual();
  });

  followChoices(c, fields, control);

  const loadWorkers = (storeId, selected) =>
    fillWorkerChoices(ctx, control('worker'), storeId, { selected, selectedName: c.worker_name, box });

  const body = () => contractBody(control, { breakRule, pattern, storedPattern, picker });

  // The reason and the effective date are asked for only once a term differs from the
  // contract as it was opened (or when the server says a change needs them).
  const changeSection = h('fieldset', { class: 'change-section wide', hidden: true },
    h('legend', {}, '계약 내용 변경'),
    h('p', { class: 'small muted' },
      '바뀐 내용은 변경 이력으로 남고, 적용일부터 근무표와 급여 계산에 반영됩니다.'),
    h('div', { class: 'form-grid' }, fields.changeReason, fields.changeEffectiveDate));
  let openedBody = null;
  let forcedChange = false;
  function updateChangeSection() {
    if (isNew || !openedBody) return;
    const changed = forcedChange || !sameValue(body(), openedBody);
    if (changed && changeSection.hidden && !control('changeEffectiveDate').value) {
      control('changeEffectiveDate').value = todayKst();
    }
    changeSection.hidden = !changed;
  }

  const { form, box } = editor.open({
    label: isNew ? '근로계약 등록' : '근로계약 수정',
    title: isNew ? '새 근로계약' : `근로계약 수정 · ${c.worker_name || ''}`,
    submitText: isNew ? '계약 등록' : '저장',
    className: 'contract-form',
    fields: contractSections(fields, { breakRule, premiumNote, picker, pattern, changeSection }),
    onCancel: () => ctx.go('contracts'),
    onSubmit: (session) => submitForm(session),
    changed: () => openedBody !== null && !sameValue(body(), openedBody),
    reveal: false,
  });

  control('store').addEventListener('change', async () => {
    const storeId = control('store').value;
    await loadWorkers(storeId, '');
    picker.setStore(storeId);
    if (isNew) control('hourlyWage').value = storeDefaultWage(storeId);
    updateChangeSection();
  });
  form.addEventListener('input', updateChangeSection);
  form.addEventListener('change', updateChangeSection);

  // What the law asks of the premiums depends on the store's size (상시 근로자 5인 이상).
  function drawPremiumNote() {
    const values = body();
    const five = Boolean(Number(ctx.stores.find((s) => s.id === values.storeId)?.has_five_or_more));
    premiumNote.textContent = premiumNoteText(five, values);
    premiumNote.className = five ? 'field-warning premium-note' : 'muted small premium-note';
    premiumNote.hidden = !premiumNote.textContent;
  }
  form.addEventListener('input', drawPremiumNote);
  form.addEventListener('change', drawPremiumNote);
  drawPremiumNote();

  // Warnings that let the owner save, drawn as the values change.
  const patternWarning = h('p', { class: 'field-warning', hidden: true });
  pattern.element.after(patternWarning);
  function drawWarnings() {
    const values = body();
    drawContractWarnings(fields, patternWarning, values, {
      wageText: control('hourlyWage').value,
      others: overlappingContracts(contracts, { id: c.id, storeId: values.storeId, workerId: values.workerId,
        startDate: values.startDate, endDate: values.endDate }),
    });
  }
  // A new contract proposes its holiday day from the pattern until the owner picks one.
  let holidayDayPicked = !isNew;
  control('weeklyHolidayPayDay').addEventListener('change', () => { holidayDayPicked = true; });
  function proposeHolidayDay() {
    if (holidayDayPicked) return;
    control('weeklyHolidayPayDay').value = proposedHolidayDay(pattern.value());
  }
  pattern.element.addEventListener('input', proposeHolidayDay);
  pattern.element.addEventListener('change', proposeHolidayDay);
  proposeHolidayDay();
  form.addEventListener('input', drawWarnings);
  form.addEventListener('change', drawWarnings);

  const problems = () => contractProblems(body(), {
    isNew, wageText: control('hourlyWage').value, breakText: control('breakMinutes').value,
  });

  async function submitForm(session) {
    const wrong = problems();
    const badDay = pattern.check();
    if (showFieldErrors(form, wrong, box)) return;
    if (badDay) {
      badDay.scrollIntoView({ block: 'center' });
      badDay.querySelector('input:not([disabled])')?.focus({ preventScroll: true });
      return;
    }
    const payload = body();
    payload.hourlyWage = wageNumber(control('hourlyWage').value);
    const below = minimumWageWarning(payload.hourlyWage, payload.startDate);
    if (below) {
      const yes = await confirmDialog({ title: '최저임금 미달', message: `시급 ${formatWon(payload.hourlyWage)}은 ${below} 최저임금보다 낮은 임금은 법에 어긋납니다. 그래도 저장할까요?`,
        confirmText: '그래도 저장', danger: true });
      if (!yes) return;
    }
    try {
      if (isNew) {
        await withBusy(session.submit, () => ctx.api.post('/api/contracts', payload));
        onSaved('근로계약을 등록했습니다.');
        session.saved = true;
        ctx.go('contracts');
        return;
      }
      if (!changeSection.hidden) {
        payload.changeReason = control('changeReason').value;
        payload.changeEffectiveDate = control('changeEffectiveDate').value;
      }
      const answer = await withBusy(session.submit, () => ctx.api.put(`/api/contracts/${encodeURIComponent(c.id)}`, payload));
      onSaved(savedMessage(answer));
      session.saved = true;
      ctx.go('contracts');
    } catch (error) {
      // A change the form did not see needs a reason and a date as well: ask for them here.
      if (!isNew && (error.message.startsWith(REASON_MESSAGE) || error.message === DATE_MESSAGE)) {
        forcedChange = true;
        updateChangeSection();
      }
      // The server's refusal under the field it concerns; any other at the top of the form.
      const name = refusedField(error.message);
      if (name && error.status === 400) showFieldErrors(form, { [name]: error.message });
      else {
        showError(box, error);
        box.scrollIntoView({ block: 'center' });
      }
    }
  }

  await loadWorkers(initialStore, c.worker_id || '');
  await picker.ready();
  openedBody = body();
  drawWarnings();
  editor.reveal(control(isNew ? 'store' : 'title'));
}
