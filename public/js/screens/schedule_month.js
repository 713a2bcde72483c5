// A contract's month (#/schedule/month/<contractId>): generating the schedule from the contract's
// pattern after a preview of what changes, and the calendar of its days (edit, delete or add a
// day; the days edited by hand marked; paid hours per day and month).
import {
  h, fill, formValues, notice, showNotice, showError, clearNotice, withBusy, confirmDialog, formatDate, formatDateLong,
  showFieldErrors,
} from '../ui.js';
import { WEEKDAY_KEYS, formatHours, patternSummary } from '../weekly_pattern.js';
import { holidayName } from '../korea.js';
import { WEEKDAY_LETTERS } from '../facts.js';
import {
  pad, addDays, weekdayOf, mondayOf, monthOf, lastDayOf, today, isDay, isMonth, place, entryMinutes, contractLabel,
  inContractPeriod, editDay, deleteDay,
} from './schedule_common.js';

// ---- generating from the contract ---------------------------------------------------------------

// What generating from..to would change, for the owner to accept before anything is written.
function previewMessage(values, preview) {
  const counts = preview.counts || {};
  const edited = (preview.replaced || []).filter((d) => d.handEdited);
  const removed = preview.removed || [];
  const dayText = (d) => `${formatDateLong(d.work_date)} ${d.start_time}~${d.end_time}`;
  const message = h('div', { class: 'schedule-preview' },
    h('p', {}, `${formatDate(values.fromDate)}부터 ${formatDate(values.toDate)}까지 계약 조건에 맞춥니다.`),
    h('ul', { class: 'preview-counts' },
      h('li', {}, `새로 만드는 날 ${counts.created || 0}일`),
      h('li', {}, `시간을 맞추는 날 ${counts.updated || 0}일`),
      h('li', {}, `지우는 날 ${counts.removed || 0}일`)),
    edited.length > 0 && h('div', { class: 'notice notice-warning' },
      h('strong', {}, `직접 고친 ${edited.length}일이 계약 시간으로 바뀝니다.`),
      h('ul', { class: 'preview-list' }, edited.map((d) => h('li', { dataset: { date: d.work_date } },
        `${dayText(d.before)} → ${d.after.start_time}~${d.after.end_time}`)))),
    removed.length > 0 && h('div', { class: 'notice notice-warning' },
      h('strong', {}, `근무일이 아닌 ${removed.length}일의 일정이 지워집니다.`),
      h('ul', { class: 'preview-list' }, removed.map((d) => h('li', { dataset: { date: d.work_date } }, dayText(d))))),
    h('p', { class: 'muted small' }, '휴일 표시와 메모는 그대로 둡니다.'));
  return { message, loses: edited.length > 0 || removed.length > 0 };
}

// The form that fills a span of the month from contract c's pattern; onGenerated() after it did.
function generatorForm(ctx, c, month, status, onGenerated) {
  const from = h('input', { type: 'date', name: 'fromDate', value: `${month}-01`, 'aria-label': '생성 시작일' });
  const to = h('input', { type: 'date', name: 'toDate', value: lastDayOf(month), 'aria-label': '생성 종료일' });
  const submit = h('button', { type: 'submit', class: 'primary' }, '근무표 생성');
  const form = h('form', { novalidate: true, class: 'card generate-card', 'aria-label': '근무표 생성' },
    h('h2', {}, '계약서의 요일별 근무시간으로 근무표 만들기'),
    h('p', { class: 'muted small' }, `근무시간: ${patternSummary(c.active_weekly_pattern || c.weekly_pattern)}`),
    h('div', { class: 'toolbar' },
      h('label', { class: 'inline-label field', dataset: { field: 'fromDate' } }, h('span', {}, '시작일'), from),
      h('label', { class: 'inline-label field', dataset: { field: 'toDate' } }, h('span', {}, '종료일'), to),
      submit),
    h('p', { class: 'muted small' },
      '기간 안의 근무일은 그날 적용되는 계약 조건(변경 적용일 포함)의 시간으로 맞추고, 근무일이 아닌 날의 일정은 지웁니다. 휴일 표시와 메모는 그대로 둡니다.'));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearNotice(status);
    const values = formValues(form);
    if (!isDay(values.fromDate) || !isDay(values.toDate)) {
      showFieldErrors(form, { [!isDay(values.fromDate) ? 'fromDate' : 'toDate']: '날짜를 입력하세요.' });
      return;
    }
    if (values.toDate < values.fromDate) {
      showFieldErrors(form, { toDate: '종료일이 시작일보다 빠릅니다.' });
      return;
    }
    const span = { contractId: c.id, fromDate: values.fromDate, toDate: values.toDate };
    let preview;
    try {
      preview = await withBusy(submit, () => ctx.api.get('/api/schedule-preview', span));
    } catch (error) {
      showError(status, error);
      return;
    }
    const { message, loses } = previewMessage(values, preview);
    const yes = await confirmDialog({ title: '근무표 생성 미리보기', message, confirmText: '이대로 생성', danger: loses });
    if (!yes) return;
    try {
      const result = await withBusy(submit, () => ctx.api.post('/api/generate-schedule', span));
      showNotice(status, 'success',
        `근무표를 만들었습니다. 새로 만든 날 ${result.created}일, 시간을 맞춘 날 ${result.updated}일, 지운 날 ${result.removed}일.`);
      await onGenerated();
    } catch (error) {
      showError(status, error);
    }
  });
  return form;
}

// ---- the calendar ---------------------------------------------------------------------------------

// One day of the calendar. month: { c, m, byDate, edited, todayText }; act(action) runs a day
// dialog and draws the calendar again when it changed something.
function calendarCell(ctx, month, day, act) {
  const { c, m, byDate, edited, todayText } = month;
  if (monthOf(day) !== m) return h('td', { class: 'cal-cell outside', 'aria-hidden': 'true' });
  const entry = byDate.get(day);
  const outside = !inContractPeriod(c, day, day);
  const holiday = holidayName(day);
  const head = h('div', { class: 'cal-date' }, String(Number(day.slice(8))),
    h('span', { class: 'cal-weekday' }, WEEKDAY_LETTERS[weekdayOf(day)]),
    entry && Number(entry.is_holiday) === 1 && h('span', { class: 'badge badge-warn' }, '휴일'),
    entry && edited.has(day) && h('span', { class: 'badge badge-edited', title: '계약의 근무시간과 다르게 직접 고친 날입니다.' }, '직접 수정'),
    holiday && h('div', { class: 'holiday-name' }, holiday));
  if (!entry) {
    return h('td', { class: `cal-cell${outside ? ' off-period' : ''}${day === todayText ? ' today' : ''}`, dataset: { date: day } },
      head,
      h('button', { type: 'button', class: 'small link add-day', 'aria-label': `${formatDateLong(day)} 근무 추가`,
        onclick: () => act(() => editDay(ctx, c, day, null)) }, '+ 추가'));
  }
  const minutes = entryMinutes(entry);
  return h('td', { class: `cal-cell work${Number(entry.is_holiday) === 1 ? ' holiday' : ''}${day === todayText ? ' today' : ''}${edited.has(day) ? ' edited' : ''}`,
    dataset: edited.has(day) ? { date: day, edited: '1' } : { date: day } },
  head,
  h('div', { class: 'shift-time' }, `${entry.start_time}~${entry.end_time}`),
  h('div', { class: 'small' }, `휴게 ${entry.break_minutes}분 · `, h('strong', { class: 'paid-hours' }, formatHours(minutes))),
  entry.store_id !== c.store_id && h('div', { class: 'muted small' }, entry.store_name || ''),
  entry.memo && h('div', { class: 'small memo', title: entry.memo }, entry.memo),
  h('div', { class: 'cal-actions' },
    h('button', { type: 'button', class: 'small link', 'aria-label': `${formatDateLong(day)} 근무 수정`,
      onclick: () => act(() => editDay(ctx, c, day, entry)) }, '수정'),
    h('button', { type: 'button', class: 'small link danger-text', 'aria-label': `${formatDateLong(day)} 근무 삭제`,
      onclick: () => act(() => deleteDay(ctx, entry)) }, '삭제')));
}

// The month's summary, its calendar of weeks from Monday, and the note on hours.
function monthCalendar(ctx, month, entries, act) {
  const { c, m } = month;
  const first = `${m}-01`;
  const last = lastDayOf(m);
  let totalMinutes = 0;
  let holidayDays = 0;
  for (const e of entries) {
    totalMinutes += entryMinutes(e);
    if (Number(e.is_holiday) === 1) holidayDays += 1;
  }
  const weeks = [];
  for (let monday = mondayOf(first); monday <= last; monday = addDays(monday, 7)) {
    weeks.push(h('tr', {}, WEEKDAY_KEYS.map((_, i) => calendarCell(ctx, month, addDays(monday, i), act))));
  }
  return [
    h('div', { class: 'month-summary', 'aria-live': 'polite' },
      h('span', {}, `근무일 ${entries.length}일`),
      h('span', {}, '근무시간 합계 ', h('strong', { id: 'month-paid-hours' }, formatHours(totalMinutes))),
      holidayDays > 0 && h('span', {}, `휴일 근무 ${holidayDays}일`),
      h('span', { class: 'muted small' }, `계약 기간 ${formatDate(c.start_date)} ~ ${c.end_date ? formatDate(c.end_date) : '정함 없음'}`)),
    h('div', { class: 'table-wrap' }, h('table', { class: 'calendar', 'aria-label': `${m} 근무표` },
      h('thead', {}, h('tr', {}, WEEKDAY_LETTERS.map((d) => h('th', { scope: 'col' }, d)))),
      h('tbody', {}, weeks))),
    h('p', { class: 'muted small' }, '근무시간은 휴게를 뺀 시간입니다. 급여는 급여 화면에서 계산합니다.'),
  ];
}

// The month's entries of contract c and the days among them that were changed by hand (their
// stored values are not what the contract gives).
async function monthEntries(ctx, c, m) {
  const [entries, preview] = await Promise.all([
    ctx.api.get('/api/work-entries', { contractId: c.id, month: m }),
    ctx.api.get('/api/schedule-preview', { contractId: c.id, fromDate: `${m}-01`, toDate: lastDayOf(m) }).catch(() => null),
  ]);
  const edited = preview ? new Set([...(preview.handEdited || []), ...(preview.removed || []).map((d) => d.work_date)]) : new Set();
  return { entries, edited };
}

// ---- the view -------------------------------------------------------------------------------------

export async function renderMonth(body, ctx) {
  const contracts = await ctx.api.get('/api/contracts', { storeId: ctx.storeId });
  if (!contracts.length) {
    fill(body, h('div', { class: 'notice notice-info' },
      ctx.store ? '이 매장에 등록된 근로계약이 없습니다. 계약을 먼저 만드세요.' : '등록된 근로계약이 없습니다. 계약을 먼저 만드세요.'));
    return;
  }
  const wanted = ctx.params[1] || place.contractId;
  const contractSelect = h('select', { id: 'schedule-contract', 'aria-label': '계약 선택' },
    contracts.map((c) => h('option', { value: c.id }, contractLabel(c))));
  contractSelect.value = contracts.some((c) => c.id === wanted) ? wanted : contracts[0].id;
  const monthInput = h('input', { type: 'month', id: 'schedule-month', 'aria-label': '조회 월',
    value: (isMonth(ctx.query.month) && ctx.query.month) || place.month || monthOf(today()) });
  const status = notice();
  const generator = h('div', {});
  const calendar = h('div', {});

  const contract = () => contracts.find((c) => c.id === contractSelect.value);
  const month = () => (isMonth(monthInput.value) ? monthInput.value : monthOf(today()));

  const act = async (action) => {
    clearNotice(status);
    try {
      if (await action()) await drawCalendar();
    } catch (error) {
      showError(status, error);
    }
  };

  async function drawCalendar() {
    const c = contract();
    const m = month();
    place.contractId = c.id;
    place.month = m;
    if (ctx.params[1] !== c.id) {
      history.replaceState(null, '', location.hash.replace(/^#\/schedule(\/month)?(\/[^?]*)?/, `#/schedule/month/${encodeURIComponent(c.id)}`));
      ctx.params[1] = c.id;
    }
    ctx.setQuery({ month: m });
    let loaded;
    try {
      loaded = await monthEntries(ctx, c, m);
    } catch (error) {
      fill(calendar);
      showError(status, error);
      return;
    }
    const byDate = new Map(loaded.entries.map((e) => [e.work_date, e]));
    fill(calendar, monthCalendar(ctx, { c, m, byDate, edited: loaded.edited, todayText: today() }, loaded.entries, act));
  }

  const redraw = async () => {
    clearNotice(status);
    fill(generator, generatorForm(ctx, contract(), month(), status, drawCalendar));
    await drawCalendar();
  };
  contractSelect.addEventListener('change', redraw);
  monthInput.addEventListener('change', redraw);
  const shiftMonth = (delta) => {
    const [y, mm] = month().split('-').map(Number);
    const d = new Date(Date.UTC(y, mm - 1 + delta, 1));
    monthInput.value = `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}`;
    redraw();
  };

  fill(body,
    h('div', { class: 'toolbar' },
      h('label', { class: 'inline-label' }, h('span', {}, '계약'), contractSelect),
      h('button', { type: 'button', class: 'small secondary', onclick: () => shiftMonth(-1) }, '◀ 이전 달'),
      h('label', { class: 'inline-label' }, h('span', {}, '월'), monthInput),
      h('button', { type: 'button', class: 'small secondary', onclick: () => shiftMonth(1) }, '다음 달 ▶')),
    status,
    generator,
    calendar);
  await redraw();
}
