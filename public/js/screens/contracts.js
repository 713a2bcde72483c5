// Labour contracts: the list per store (worker, period, the wage in force today, the next change
// date, revision and signature state), the contract form with every term, and each contract's
// revision history. Changing a term of an existing contract asks for the change reason and the
// effective date; the server records the change as a revision that applies from that date.
// Routes: #/contracts, #/contracts/new, #/contracts/<id> (form), #/contracts/<id>/revisions.
import {
  h, fill, field, notice, showNotice, showError, clearNotice, withBusy, dataTable, confirmDialog,
  formatDate, formatDateTime, formatWon, fieldMessage, showFieldErrors,
} from '../ui.js';
import { todayKst } from '../korea.js';
import {
  WEEKDAYS, PAY_TYPES, PAY_DAYS, EMPLOYMENT_TYPES, TAX_METHODS, DEFAULT_HOURLY_WAGE, WEEKLY_HOLIDAY_MIN_MINUTES, CONTRACT_KEEPING,
  STATUTORY_PREMIUM,
} from '../facts.js';
import {
  periodProblem, wageProblem, wageNumber, minimumWageWarning, noWorkDayWarning, overlappingContracts,
} from '../checks.js';
import { weeklyPatternEditor, breakTypeControl, patternSummary, readPattern, patternWeekMinutes } from '../weekly_pattern.js';
import { shiftTemplatePicker } from '../template_picker.js';

// ---- vocabularies, worded as the contract documents word them ------------------------------------

const NO_WEEKLY_HOLIDAY_WARNING = '주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.';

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

const WITHHOLDING_RATES = [
  { value: '100', label: '100%' },
  { value: '80', label: '80%' },
  { value: '120', label: '120%' },
];

const SIGNATURE_STATUS = {
  pending: ['서명 대기', 'badge-muted'],
  awaiting_pdf: ['서명 확인 중', 'badge-muted'],
  signed: ['서명 완료', 'badge-ok'],
  superseded: ['재요청됨', 'badge-muted'],
};

const REVISION_STATUS = {
  pending: ['확인 서명 대기', 'badge-muted'],
  signed: ['확인 서명 완료', 'badge-ok'],
};

const REASON_MESSAGE = '계약 내용을 변경한 사유를 입력하세요.';
// What the list says after a save; the list is drawn anew once the form closes.
let savedMessage = '';
const DATE_MESSAGE = '변경 적용일을 올바르게 입력하세요.';

// ---- helpers --------------------------------------------------------------------------------------

function ensureStylesheets() {
  // The weekly pattern editor and the break rule control are styled with the schedule screen.
  for (const name of ['schedule', 'contracts']) {
    if (document.querySelector(`link[data-screen="${name}"]`)) continue;
    document.head.append(h('link', { rel: 'stylesheet', href: `css/${name}.css`, dataset: { screen: name } }));
  }
}

const todayText = todayKst;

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

function badge([text, kind]) {
  return h('span', { class: `badge ${kind}` }, text);
}

function period(c) {
  return `${formatDate(c.start_date)} ~ ${c.end_date ? formatDate(c.end_date) : '기간 정함 없음'}`;
}

// ---- the screen -----------------------------------------------------------------------------------

export default {
  id: 'contracts',
  title: '계약',
  navGroup: ['documents', 'signing'],

  async render(view, ctx) {
    ensureStylesheets();
    const listNotice = notice();
    const editor = h('div', { class: 'editor', hidden: true });
    const history = h('div', { class: 'editor', hidden: true });
    const list = h('div', {});
    let contracts = [];

    async function load() {
      contracts = await ctx.api.get('/api/contracts', { storeId: ctx.storeId });
    }

    async function refresh() {
      try {
        await load();
      } catch (error) {
        showError(listNotice, error);
        drawList();
        return false;
      }
      drawList();
      return true;
    }

    function closePanels() {
      for (const panel of [editor, history]) {
        panel.hidden = true;
        panel.replaceChildren();
      }
    }

    // ---- list ----

    function wageCell(c) {
      const active = Number(c.active_hourly_wage);
      const latest = Number(c.hourly_wage);
      const below = minimumWageWarning(active, todayText());
      return h('div', {},
        h('strong', { class: 'active-wage' }, formatWon(active)),
        below && h('div', { class: 'small field-warning wage-warning' }, `최저임금 미달: ${below}`),
        !c.weekly_holiday_pay_day && patternWeekMinutes(c.active_weekly_pattern || c.weekly_pattern) >= WEEKLY_HOLIDAY_MIN_MINUTES
          && h('div', { class: 'small field-warning holiday-warning' }, NO_WEEKLY_HOLIDAY_WARNING),
        active !== latest && h('div', { class: 'muted small' }, `최신 계약 ${formatWon(latest)}`));
    }

    function revisionCell(c) {
      const total = Number(c.revision_count || 0);
      const pending = Number(c.pending_revision_count || 0);
      if (!total) return h('span', { class: 'muted' }, '없음');
      return h('div', {}, `${total}건`, pending > 0 && h('div', { class: 'small warn-text' }, `확인 서명 대기 ${pending}건`));
    }

    function drawList() {
      fill(list, dataTable({
        rows: contracts,
        empty: ctx.store ? '이 매장의 근로계약이 없습니다.' : '등록된 근로계약이 없습니다.',
        columns: [
          { label: '근로자', value: (c) => h('div', {}, h('strong', {}, c.worker_name || '—'),
            c.title && h('div', { class: 'muted small' }, c.title)) },
          !ctx.store && { label: '매장', class: 'nowrap', value: (c) => c.store_name || '—' },
          { label: '계약 기간', class: 'nowrap', value: (c) => h('div', {}, period(c), endingSoon(c)) },
          { label: '오늘 적용 시급', class: 'num', value: wageCell },
          { label: '다음 변경일', class: 'nowrap', value: (c) => (c.next_effective_date
            ? h('span', { class: 'next-change' }, formatDate(c.next_effective_date)) : h('span', { class: 'muted' }, '—')) },
          { label: '변경 이력', class: 'nowrap', value: revisionCell },
          { label: '계약서 서명', class: 'nowrap', value: (c) => (c.signature_status
            ? badge(SIGNATURE_STATUS[c.signature_status] || [c.signature_status, 'badge-muted'])
            : h('span', { class: 'muted' }, '요청 전')) },
          { label: '관리', class: 'row-actions', value: (c) => [
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('contracts', c.id),
              'aria-label': `${c.worker_name} 계약 수정` }, '수정'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('documents', c.id),
              'aria-label': `${c.worker_name} 계약서 보기` }, '계약서'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('signing', c.id),
              'aria-label': `${c.worker_name} 계약 서명` }, '서명'),
            h('button', { type: 'button', class: 'small secondary', onclick: () => ctx.go('contracts', c.id, 'revisions'),
              'aria-label': `${c.worker_name} 변경 이력` }, '변경 이력'),
            h('button', { type: 'button', class: 'small danger-outline', onclick: () => remove(c),
              'aria-label': `${c.worker_name} 계약 삭제` }, '삭제'),
          ] },
        ].filter(Boolean),
      }));
    }

    function endingSoon(c) {
      if (!c.end_date) return null;
      const today = todayText();
      const limit = new Date(`${today}T00:00:00Z`);
      limit.setUTCDate(limit.getUTCDate() + 30);
      if (c.end_date < today || c.end_date > limit.toISOString().slice(0, 10)) return null;
      return h('div', { class: 'small warn-text' }, '30일 안에 끝납니다');
    }

    async function remove(c) {
      const yes = await confirmDialog({
        title: '근로계약 삭제',
        message: [
          h('p', {}, `‘${c.worker_name}’ 근로자의 ‘${c.title || '근로계약'}’을(를) 삭제할까요? 되돌릴 수 없습니다.`),
          h('p', {}, '함께 지워지는 것: 변경 이력, 근무표, 출퇴근 기록과 실제 근무, 급여 자료, 서명 요청과 계약서 양식.'),
          h('p', { class: 'notice notice-warning' },
            `${CONTRACT_KEEPING} 삭제하기 전에 계약서를 인쇄하거나 PDF로 보관하세요.`),
        ],
        confirmText: '삭제',
        danger: true,
      });
      if (!yes) return;
      try {
        await ctx.api.del(`/api/contracts/${encodeURIComponent(c.id)}`);
        closePanels();
        if (await refresh()) showNotice(listNotice, 'success', '근로계약을 삭제했습니다.');
      } catch (error) {
        showError(listNotice, error);
      }
    }

    // ---- form ----

    async function openEditor(contract) {
      closePanels();
      clearNotice(listNotice);
      const isNew = !contract;
      const c = contract || {};
      const box = notice();
      const submit = h('button', { type: 'submit', class: 'primary' }, isNew ? '계약 등록' : '저장');

      const storeOptions = [{ value: '', label: '매장을 선택하세요' },
        ...ctx.stores.map((s) => ({ value: s.id, label: s.store_name }))];
      const initialStore = c.store_id || ctx.storeId || '';
      const storeDefaultWage = (id) => ctx.stores.find((s) => s.id === id)?.default_hourly_wage ?? DEFAULT_HOURLY_WAGE;

      const f = (spec) => field({ ...spec, value: spec.value ?? '' });
      const fields = {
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
          value: c.hourly_wage ?? storeDefaultWage(initialStore) }),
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

      // Pay type and pay-day choices follow each other.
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

      async function loadWorkers(storeId, selected) {
        const select = control('worker');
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
          options.push({ value: selected, label: c.worker_name || selected });
        }
        fill(select, h('option', { value: '' }, options.length ? '근로자를 선택하세요' : '이 매장에 근로자가 없습니다'),
          options.map((o) => h('option', { value: o.value }, o.label)));
        select.value = options.some((o) => o.value === selected) ? selected : (options.length === 1 ? options[0].value : '');
      }

      function body() {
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
          control('changeEffectiveDate').value = todayText();
        }
        changeSection.hidden = !changed;
      }

      const section = (title, ...children) => h('fieldset', { class: 'contract-section wide' },
        h('legend', {}, title), ...children);
      const form = h('form', { novalidate: true, class: 'card form-card contract-form',
        'aria-label': isNew ? '근로계약 등록' : '근로계약 수정' },
      h('h2', {}, isNew ? '새 근로계약' : `근로계약 수정 · ${c.worker_name || ''}`),
      box,
      h('div', { class: 'form-grid' },
        section('기본 정보', h('div', { class: 'form-grid' }, fields.store, fields.worker, fields.title, fields.workplace,
          fields.job, fields.startDate, fields.endDate)),
        section('임금', h('div', { class: 'form-grid' }, fields.hourlyWage, fields.payType, fields.payDayType,
          fields.payDayWeekday, fields.payDayDate, fields.weeklyHolidayPayDay)),
        section('근로형태와 세금', h('div', { class: 'form-grid' }, fields.employmentType, fields.taxMethod,
          fields.taxFamilyCount, fields.taxChildCount, fields.taxWithholdingRate)),
        section('휴게와 가산수당', h('div', { class: 'form-grid' }, breakRule.element, fields.breakMinutes,
          fields.overtimeMultiplier, fields.nightMultiplier, fields.holidayMultiplier), premiumNote),
        section('요일별 근무시간', picker.element, pattern.element),
        changeSection),
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('contracts') }, '취소'),
        submit));
      let saved = false;

      control('payType').addEventListener('change', () => drawPayDays(''));
      control('payDayType').addEventListener('change', drawPayDayValue);
      control('taxMethod').addEventListener('change', drawTaxDetails);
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
        const low = ['overtimeMultiplier', 'nightMultiplier', 'holidayMultiplier']
          .some((key) => Number(values[key]) < STATUTORY_PREMIUM);
        premiumNote.textContent = five
          ? (low ? '5인 이상 사업장은 연장·야간·휴일근로에 50% 이상 가산해야 합니다.' : '')
          : '상시 근로자 5인 미만 사업장은 연장·야간·휴일근로 가산수당이 법으로 정해져 있지 않습니다. 계약한 배율대로 계산합니다.';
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
        fieldMessage(fields.hourlyWage, 'warning', wageProblem(control('hourlyWage').value) ? ''
          : minimumWageWarning(values.hourlyWage, values.startDate || todayText()));
        const others = overlappingContracts(contracts, { id: c.id, storeId: values.storeId, workerId: values.workerId,
          startDate: values.startDate, endDate: values.endDate });
        fieldMessage(fields.startDate, 'warning', others.length
          ? `이 근로자의 같은 매장 계약과 기간이 겹칩니다: ${others.map((o) => `${o.title || '근로계약'} (${period(o)})`).join(', ')}` : '');
        const noDay = noWorkDayWarning(values.weeklyPattern);
        patternWarning.textContent = noDay;
        patternWarning.hidden = !noDay;
        fieldMessage(fields.weeklyHolidayPayDay, 'warning',
          !values.weeklyHolidayPayDay && patternWeekMinutes(values.weeklyPattern) >= WEEKLY_HOLIDAY_MIN_MINUTES ? NO_WEEKLY_HOLIDAY_WARNING : '');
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

      function problems() {
        const values = body();
        return {
          storeId: values.storeId ? '' : '매장을 선택하세요.',
          workerId: values.workerId ? '' : '근로자를 선택하세요.',
          title: !isNew && !String(values.title).trim() ? '계약명을 입력하세요.' : '',
          startDate: values.startDate ? '' : '계약 시작일을 입력하세요.',
          endDate: periodProblem(values.startDate, values.endDate),
          hourlyWage: wageProblem(control('hourlyWage').value),
          breakMinutes: /^\d*$/.test(String(control('breakMinutes').value).trim()) ? '' : '휴게시간은 분 단위 숫자로 입력하세요.',
        };
      }

      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        clearNotice(box);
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
            await withBusy(submit, () => ctx.api.post('/api/contracts', payload));
            savedMessage = '근로계약을 등록했습니다.';
            saved = true;
            ctx.go('contracts');
            return;
          }
          if (!changeSection.hidden) {
            payload.changeReason = control('changeReason').value;
            payload.changeEffectiveDate = control('changeEffectiveDate').value;
          }
          const answer = await withBusy(submit, () => ctx.api.put(`/api/contracts/${encodeURIComponent(c.id)}`, payload));
          showSaved(answer);
          saved = true;
          ctx.go('contracts');
        } catch (error) {
          // A change the form did not see needs a reason and a date as well: ask for them here.
          if (!isNew && (error.message.startsWith(REASON_MESSAGE) || error.message === DATE_MESSAGE)) {
            forcedChange = true;
            updateChangeSection();
          }
          // The server's refusal under the field it concerns; any other at the top of the form.
          const name = error.message.startsWith(REASON_MESSAGE) ? 'changeReason'
            : error.message === DATE_MESSAGE ? 'changeEffectiveDate'
              : error.message.startsWith('계약 종료일') ? 'endDate'
                : error.message.startsWith('시급') ? 'hourlyWage' : '';
          if (name && error.status === 400) showFieldErrors(form, { [name]: error.message });
          else {
            showError(box, error);
            box.scrollIntoView({ block: 'center' });
          }
        }
      });

      fill(editor, form);
      editor.hidden = false;
      await loadWorkers(initialStore, c.worker_id || '');
      await picker.ready();
      openedBody = body();
      ctx.guard(() => !saved && !editor.hidden && !sameValue(body(), openedBody));
      drawWarnings();
      control(isNew ? 'store' : 'title').focus();
      editor.scrollIntoView({ block: 'nearest' });
    }

    function showSaved(answer) {
      if (!answer || !answer.confirmationRequired) {
        savedMessage = '근로계약을 저장했습니다. 바뀐 계약 조건이 없어 변경 이력은 만들어지지 않았습니다.';
        return;
      }
      const adj = answer.scheduleAdjustment || {};
      const counts = Number(adj.created || 0) + Number(adj.updated || 0) + Number(adj.removed || 0);
      savedMessage = `근로계약을 저장했습니다. ${formatDate(answer.effectiveDate)}부터 적용되는 변경 이력을 만들었습니다.`
        + (counts ? ` 근무표를 맞췄습니다 (추가 ${adj.created || 0}, 변경 ${adj.updated || 0}, 삭제 ${adj.removed || 0}).` : '');
    }

    // ---- revision history ----

    async function openHistory(contract) {
      closePanels();
      const revisions = await ctx.api.get(`/api/contracts/${encodeURIComponent(contract.id)}/revisions`);
      const items = revisions.map((r) => {
        const details = Array.isArray(r.change_details) ? r.change_details : [];
        return h('article', { class: 'revision card', dataset: { revision: r.revision_no } },
          h('header', { class: 'revision-head' },
            h('h3', {}, `${r.revision_no}차 변경`),
            h('span', { class: 'revision-date' }, `적용일 ${formatDate(r.effective_date)}`),
            badge(REVISION_STATUS[r.confirmation_status] || [r.confirmation_status || '—', 'badge-muted']),
            h('span', { class: 'muted small' }, `기록 ${formatDateTime(r.created_at)}`)),
          h('p', { class: 'revision-reason' }, h('strong', {}, '변경 사유 '), r.change_reason || '—'),
          dataTable({
            rows: details,
            empty: '바뀐 항목이 없습니다.',
            columns: [
              { label: '항목', class: 'nowrap', value: (d) => d.label },
              { label: '변경 전', value: (d) => d.before },
              { label: '', class: 'arrow', value: () => '→' },
              { label: '변경 후', value: (d) => h('strong', {}, d.after) },
            ],
          }),
          r.has_signature && h('p', { class: 'small muted' }, `근로자 확인 서명 ${formatDateTime(r.signed_at)}`,
            r.signature_signer_name ? ` · ${r.signature_signer_name}` : ''),
          r.confirmation_status !== 'signed' && h('p', { class: 'small' }, '근로자에게 변경 확인 서명을 받아 주세요. ',
            h('a', { href: `#/signing/${encodeURIComponent(contract.id)}?store=${encodeURIComponent(ctx.storeId || '')}` }, '확인 서명 요청하기')));
      });
      fill(history, h('section', { class: 'card form-card', 'aria-label': '변경 이력' },
        h('div', { class: 'screen-head' },
          h('h2', {}, `변경 이력 · ${contract.worker_name || ''} ${contract.title ? `(${contract.title})` : ''}`),
          h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('contracts') }, '닫기')),
        h('p', { class: 'small muted' },
          `오늘 적용 시급 ${formatWon(contract.active_hourly_wage)} · 오늘 근무시간 ${patternSummary(contract.active_weekly_pattern)}`),
        items.length ? items : h('p', { class: 'muted' }, '아직 변경 이력이 없습니다. 계약 조건을 바꾸면 이곳에 기록됩니다.')));
      history.hidden = false;
      history.scrollIntoView({ block: 'nearest' });
    }

    // ---- layout ----

    fill(view,
      h('div', { class: 'screen-head' },
        h('h1', {}, '근로계약', h('small', { class: 'muted' }, ctx.store ? ` · ${ctx.store.store_name}` : ' · 전체 매장')),
        h('div', { class: 'actions head-actions' },
          h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents') }, '계약서 목록'),
          h('button', { type: 'button', class: 'primary', onclick: () => ctx.go('contracts', 'new') }, '계약 추가'))),
      editor,
      history,
      listNotice,
      list);

    await load();
    drawList();
    if (savedMessage) {
      showNotice(listNotice, 'success', savedMessage);
      savedMessage = '';
    }

    const [target, sub] = ctx.params;
    if (target === 'new') {
      if (!ctx.stores.length) {
        showNotice(listNotice, 'info', '먼저 매장과 근로자를 등록하세요.');
        return;
      }
      await openEditor(null);
    } else if (target) {
      const contract = contracts.find((c) => c.id === target);
      if (!contract) {
        showNotice(listNotice, 'error', '계약을 찾을 수 없습니다. 다른 매장의 계약이면 위쪽 매장 선택을 바꾸세요.');
        return;
      }
      if (sub === 'revisions') await openHistory(contract);
      else await openEditor(contract);
    }
  },
};
