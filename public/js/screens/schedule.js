// The work schedule: a store's week (every worker's shifts side by side, and each day's shifts as
// bars across the day with the public holidays marked), a contract's month calendar (generate
// from the contract's pattern after a preview of what changes; edit, delete or add a day; the days
// edited by hand marked; paid hours per day and month) and the store's shift templates.
// Routes: #/schedule (week, ?week=), #/schedule/month[/<contractId>] (?month=), #/schedule/templates.
import {
  h, fill, field, formValues, notice, showNotice, showError, clearNotice, withBusy, dataTable,
  confirmDialog, formDialog, formatDate, formatDateLong, fieldMessage, showFieldErrors,
} from '../ui.js';
import {
  WEEKDAY_KEYS, paidMinutes, formatHours, patternSummary, patternWeekMinutes, readPattern,
  weeklyPatternEditor, breakTypeControl, breakTypeLabel, minutesBetween,
} from '../weekly_pattern.js';
import { holidayName, todayKst } from '../korea.js';
import { WEEKDAY_LETTERS } from '../facts.js';
import { breakProblem, noWorkDayWarning } from '../checks.js';

const TABS = [
  { id: 'week', label: '주간 근무표' },
  { id: 'month', label: '계약별 월간 근무표' },
  { id: 'templates', label: '매장 기본 시간표' },
];

// The screen's own styles sit beside the shared ones.
function ensureStylesheet() {
  if (document.querySelector('link[data-screen="schedule"]')) return;
  document.head.append(h('link', { rel: 'stylesheet', href: 'css/schedule.css', dataset: { screen: 'schedule' } }));
}

// ---- dates, as plain YYYY-MM-DD texts (calendar days, no time zone involved) --------------------

const pad = (n) => String(n).padStart(2, '0');
const dateText = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
const parseDay = (text) => {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d));
};
const addDays = (text, days) => {
  const d = parseDay(text);
  d.setUTCDate(d.getUTCDate() + days);
  return dateText(d);
};
// 0 for Monday … 6 for Sunday.
const weekdayOf = (text) => (parseDay(text).getUTCDay() + 6) % 7;
const mondayOf = (text) => addDays(text, -weekdayOf(text));
const monthOf = (text) => text.slice(0, 7);
// "HH:MM" -> minutes after midnight.
const toMinutes = (time) => { const [hh, mm] = String(time).split(':').map(Number); return hh * 60 + mm; };
const lastDayOf = (month) => {
  const [y, m] = month.split('-').map(Number);
  return `${month}-${pad(new Date(Date.UTC(y, m, 0)).getUTCDate())}`;
};
// Today in Korea, whatever the browser's zone.
const today = todayKst;
const isDay = (text) => /^\d{4}-\d{2}-\d{2}$/.test(text || '');
const isMonth = (text) => /^\d{4}-\d{2}$/.test(text || '');

// Remembered while the page is open, so switching tabs keeps the owner's place.
const place = { week: '', month: '', contractId: '' };

function entryMinutes(entry) {
  return paidMinutes(entry.start_time, entry.end_time, entry.break_minutes) ?? 0;
}

function contractLabel(c) {
  const title = c.title ? ` · ${c.title}` : '';
  return `${c.worker_name || '근로자'}${title} (${c.store_name || '매장'})`;
}

function inContractPeriod(contract, from, to) {
  if (contract.start_date && contract.start_date > to) return false;
  if (contract.end_date && contract.end_date < from) return false;
  return true;
}

// The entries of one contract from `from` to `to`, over the months they span.
async function contractEntries(api, contractId, from, to) {
  const months = [monthOf(from)];
  if (monthOf(to) !== months[0]) months.push(monthOf(to));
  const lists = await Promise.all(months.map((month) => api.get('/api/work-entries', { contractId, month })));
  return lists.flat().filter((e) => e.work_date >= from && e.work_date <= to);
}

// ---- the day dialog (add or edit one day) -------------------------------------------------------

async function editDay(ctx, contract, date, entry) {
  const pattern = readPattern(contract.weekly_pattern);
  const planned = pattern[WEEKDAY_KEYS[weekdayOf(date)]] || {};
  const base = entry || {
    start_time: planned.start || '09:00',
    end_time: planned.end || '18:00',
    break_minutes: planned.breakMinutes ?? contract.break_minutes ?? 0,
    is_holiday: 0,
    memo: '',
  };
  return formDialog({
    title: `${formatDateLong(date)} ${entry ? '근무 수정' : '근무 추가'}`,
    description: '종료 시각이 시작 시각과 같거나 이르면 다음날 끝나는 근무로 계산합니다.',
    submitText: '저장',
    fields: [
      { label: '시작', name: 'startTime', type: 'time', value: base.start_time, required: true },
      { label: '종료', name: 'endTime', type: 'time', value: base.end_time, required: true },
      { label: '휴게(분)', name: 'breakMinutes', type: 'number', inputmode: 'numeric', value: String(base.break_minutes ?? 0) },
      { label: '휴일 근무', name: 'isHoliday', type: 'checkbox', value: Number(base.is_holiday) === 1,
        hint: '휴일근로 가산수당을 받는 날이면 표시하세요.' },
      { label: '메모', name: 'memo', type: 'textarea', value: base.memo || '' },
    ],
    onSubmit: (values) => {
      const problem = breakProblem(values.startTime, values.endTime, values.breakMinutes.trim() || 0);
      if (problem) throw new Error(problem);
      return ctx.api.post('/api/work-entries', {
      id: entry ? entry.id : undefined,
      contractId: contract.id,
      storeId: entry ? entry.store_id : contract.store_id,
      workerId: entry ? entry.worker_id : contract.worker_id,
      workDate: date,
      startTime: values.startTime,
      endTime: values.endTime,
      breakMinutes: values.breakMinutes.trim() === '' ? 0 : values.breakMinutes.trim(),
      isHoliday: values.isHoliday,
      memo: values.memo,
      });
    },
  });
}

async function deleteDay(ctx, entry) {
  const yes = await confirmDialog({
    title: '근무 삭제',
    message: `${formatDateLong(entry.work_date)} ${entry.start_time}~${entry.end_time} 근무를 근무표에서 지울까요?`,
    confirmText: '삭제',
    danger: true,
  });
  if (!yes) return false;
  await ctx.api.del(`/api/work-entries/${encodeURIComponent(entry.id)}`);
  return true;
}

// ---- week view ----------------------------------------------------------------------------------

async function renderWeek(body, ctx) {
  if (!ctx.store) {
    fill(body, h('div', { class: 'notice notice-info' }, '위쪽의 매장 선택에서 주간 근무표를 볼 매장을 고르세요.'));
    return;
  }
  const status = notice();
  const grid = h('div', { class: 'week-grid-wrap' });
  const dateInput = h('input', { type: 'date', 'aria-label': '주 선택',
    value: (isDay(ctx.query.week) && ctx.query.week) || place.week || mondayOf(today()) });
  const coverage = h('div', { class: 'coverage', 'aria-label': '하루 근무 시간대' });
  const move = (days) => {
    dateInput.value = addDays(isDay(dateInput.value) ? dateInput.value : today(), days);
    draw();
  };

  async function draw() {
    clearNotice(status);
    const monday = mondayOf(isDay(dateInput.value) ? dateInput.value : today());
    place.week = monday;
    ctx.setQuery({ week: monday });
    const sunday = addDays(monday, 6);
    const days = WEEKDAY_KEYS.map((_, i) => addDays(monday, i));
    fill(grid, h('p', { class: 'muted' }, '불러오는 중…'));
    let rows;
    try {
      // Every contract: one that moved to or from this store by a revision still has days here.
      const contracts = (await ctx.api.get('/api/contracts')).filter((c) => inContractPeriod(c, monday, sunday));
      const lists = await Promise.all(contracts.map((c) => contractEntries(ctx.api, c.id, monday, sunday)));
      rows = contracts.map((contract, i) => ({
        contract,
        entries: lists[i].filter((e) => e.store_id === ctx.store.id),
      })).filter((row) => row.entries.length || row.contract.store_id === ctx.store.id);
    } catch (error) {
      fill(grid);
      fill(coverage);
      showError(status, error);
      return;
    }
    rows.sort((a, b) => String(a.contract.worker_name).localeCompare(String(b.contract.worker_name), 'ko'));

    const dayTotals = days.map(() => ({ people: 0, minutes: 0 }));
    const bodyRows = rows.map(({ contract, entries }) => {
      let weekMinutes = 0;
      const cells = days.map((day, i) => {
        const entry = entries.find((e) => e.work_date === day);
        if (!entry) {
          // The morning end of the night before belongs to this day too.
          const before = entries.find((e) => e.work_date === addDays(day, -1));
          const carried = before && (minutesBetween(before.start_time, before.end_time) ?? 0) + toMinutes(before.start_time) > 1440;
          return h('td', { class: 'week-cell off' }, carried
            ? h('div', { class: 'small carried-end' }, `~${before.end_time} 전날 근무 종료`)
            : h('span', { class: 'muted' }, '—'));
        }
        const minutes = entryMinutes(entry);
        weekMinutes += minutes;
        dayTotals[i].people += 1;
        dayTotals[i].minutes += minutes;
        return h('td', { class: `week-cell${Number(entry.is_holiday) === 1 ? ' holiday' : ''}`, dataset: { date: day } },
          h('div', { class: 'shift-time' }, `${entry.start_time}~${entry.end_time}`),
          h('div', { class: 'muted small' }, `${formatHours(minutes)} · 휴게 ${entry.break_minutes}분`),
          Number(entry.is_holiday) === 1 && h('span', { class: 'badge badge-warn' }, '휴일'),
          entry.memo && h('div', { class: 'small memo' }, entry.memo));
      });
      return h('tr', { dataset: { contract: contract.id } },
        h('th', { scope: 'row' },
          h('a', { href: `#/schedule/month/${encodeURIComponent(contract.id)}` }, contract.worker_name || '근로자'),
          contract.title && h('div', { class: 'muted small' }, contract.title)),
        cells,
        h('td', { class: 'num' }, formatHours(weekMinutes)));
    });

    const todayText = today();
    fill(grid, h('div', { class: 'table-wrap' }, h('table', { class: 'data week-grid', 'aria-label': '주간 근무표' },
      h('thead', {}, h('tr', {},
        h('th', { scope: 'col' }, '근로자'),
        days.map((day, i) => h('th', { scope: 'col', class: day === todayText ? 'today' : null },
          `${WEEKDAY_LETTERS[i]} ${Number(day.slice(5, 7))}/${Number(day.slice(8))}`,
          holidayName(day) && h('div', { class: 'holiday-name' }, holidayName(day)))),
        h('th', { scope: 'col', class: 'num' }, '주 합계'))),
      h('tbody', {}, bodyRows.length ? bodyRows
        : h('tr', { class: 'empty' }, h('td', { colspan: 9 }, '이 주에 이 매장의 근무 일정이 없습니다. 계약별 월간 근무표에서 근무표를 생성하세요.'))),
      bodyRows.length && h('tfoot', {}, h('tr', {},
        h('th', { scope: 'row' }, '일별 합계'),
        dayTotals.map((t) => h('td', { class: 'small' }, t.people ? `${t.people}명 · ${formatHours(t.minutes)}` : '—')),
        h('td', { class: 'num' }, formatHours(dayTotals.reduce((sum, t) => sum + t.minutes, 0))))))));
    drawCoverage(days, rows, dayTotals, todayText);
  }

  // Each day as a 24-hour track per worker: who is in when, and the gaps, at a glance.
  function drawCoverage(days, rows, dayTotals, todayText) {
    const percent = (minutes) => `${(Math.max(0, Math.min(1440, minutes)) / 1440) * 100}%`;
    const axis = h('div', { class: 'coverage-axis', 'aria-hidden': 'true' },
      [0, 6, 12, 18, 24].map((hour) => h('span', { style: { left: percent(hour * 60) } }, `${hour}시`)));
    fill(coverage, h('h2', {}, '하루 근무 시간대'), days.map((day, i) => {
      const name = holidayName(day);
      const shifts = [];
      const previous = addDays(day, -1);
      for (const { contract, entries } of rows) {
        const segments = [];
        // The morning part of last night's shift counts for this day's coverage too.
        const before = entries.find((e) => e.work_date === previous);
        if (before) {
          const [bh, bm] = before.start_time.split(':').map(Number);
          const end = bh * 60 + bm + (minutesBetween(before.start_time, before.end_time) ?? 0) - 1440;
          if (end > 0) segments.push({ from: 0, to: end, text: `~${before.end_time}`, carried: true });
        }
        const entry = entries.find((e) => e.work_date === day);
        if (entry) {
          const [sh, sm] = entry.start_time.split(':').map(Number);
          const from = sh * 60 + sm;
          const to = from + (minutesBetween(entry.start_time, entry.end_time) ?? 0);
          segments.push({ from, to: Math.min(to, 1440), text: `${entry.start_time}~${entry.end_time}`, overnight: to > 1440 });
        }
        if (entry) shifts.push({ contract, entry, segments });
        else if (segments.length) shifts.push({ contract, entry: null, segments });
      }
      const working = shifts.filter((x) => x.entry).length;
      return h('section', { class: `coverage-day${name ? ' is-holiday' : ''}${day === todayText ? ' is-today' : ''}`,
        dataset: { date: day } },
        h('div', { class: 'coverage-head' },
          h('span', {}, `${Number(day.slice(5, 7))}월 ${Number(day.slice(8))}일 (${WEEKDAY_LETTERS[i]})`),
          name && h('span', { class: 'holiday-name' }, name),
          h('span', { class: 'muted' }, working ? `${working}명 · ${formatHours(dayTotals[i].minutes)}`
            : (shifts.length ? '새로 시작하는 근무 없음 · 전날 밤 근무가 이어짐' : '근무 없음'))),
        shifts.length ? [axis.cloneNode(true), shifts.map(({ contract, segments }) => h('div', { class: 'coverage-row' },
          h('span', { class: 'who', title: contract.worker_name || '' }, contract.worker_name || '근로자'),
          h('div', { class: 'coverage-track' }, segments.map((seg) => {
            const narrow = seg.to - seg.from < 240;
            const late = seg.from > 720;
            return h('span', {
              class: `coverage-bar${seg.overnight ? ' next-day' : ''}${seg.carried ? ' carried' : ''}${narrow ? ' narrow' : ''}${narrow && late ? ' label-left' : ''}`,
              style: { left: percent(seg.from), width: percent(seg.to - seg.from) },
              title: `${seg.text}${seg.overnight ? ' (다음날 종료)' : ''}` },
            h('span', { class: 'bar-text' }, seg.text));
          })))),
        ] : h('p', { class: 'coverage-empty' }, '이날은 근무 일정이 없습니다.'));
    }));
  }

  dateInput.addEventListener('change', draw);
  fill(body,
    h('div', { class: 'toolbar' },
      h('button', { type: 'button', class: 'small secondary', onclick: () => move(-7) }, '◀ 지난주'),
      h('label', { class: 'inline-label' }, h('span', {}, '주'), dateInput),
      h('button', { type: 'button', class: 'small secondary', onclick: () => { dateInput.value = today(); draw(); } }, '이번 주'),
      h('button', { type: 'button', class: 'small secondary', onclick: () => move(7) }, '다음 주 ▶')),
    status,
    grid,
    coverage);
  await draw();
}

// ---- month view ---------------------------------------------------------------------------------

async function renderMonth(body, ctx) {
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

  function drawGenerator() {
    const c = contract();
    const from = h('input', { type: 'date', name: 'fromDate', value: `${month()}-01`, 'aria-label': '생성 시작일' });
    const to = h('input', { type: 'date', name: 'toDate', value: lastDayOf(month()), 'aria-label': '생성 종료일' });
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
      let preview;
      try {
        preview = await withBusy(submit, () => ctx.api.get('/api/schedule-preview',
          { contractId: c.id, fromDate: values.fromDate, toDate: values.toDate }));
      } catch (error) {
        showError(status, error);
        return;
      }
      const counts = preview.counts || {};
      const edited = (preview.replaced || []).filter((d) => d.handEdited);
      const removed = preview.removed || [];
      const dayText = (d) => `${formatDateLong(d.work_date)} ${d.start_time}~${d.end_time}`;
      const yes = await confirmDialog({
        title: '근무표 생성 미리보기',
        message: h('div', { class: 'schedule-preview' },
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
          h('p', { class: 'muted small' }, '휴일 표시와 메모는 그대로 둡니다.')),
        confirmText: '이대로 생성',
        danger: edited.length > 0 || removed.length > 0,
      });
      if (!yes) return;
      try {
        const result = await withBusy(submit, () => ctx.api.post('/api/generate-schedule',
          { contractId: c.id, fromDate: values.fromDate, toDate: values.toDate }));
        showNotice(status, 'success',
          `근무표를 만들었습니다. 새로 만든 날 ${result.created}일, 시간을 맞춘 날 ${result.updated}일, 지운 날 ${result.removed}일.`);
        await drawCalendar();
      } catch (error) {
        showError(status, error);
      }
    });
    fill(generator, form);
  }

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
    let entries;
    let edited = new Set();
    try {
      // The days whose stored values are not what the contract gives were changed by hand.
      const [rows, preview] = await Promise.all([
        ctx.api.get('/api/work-entries', { contractId: c.id, month: m }),
        ctx.api.get('/api/schedule-preview', { contractId: c.id, fromDate: `${m}-01`, toDate: lastDayOf(m) }).catch(() => null),
      ]);
      entries = rows;
      if (preview) edited = new Set([...(preview.handEdited || []), ...(preview.removed || []).map((d) => d.work_date)]);
    } catch (error) {
      fill(calendar);
      showError(status, error);
      return;
    }
    const byDate = new Map(entries.map((e) => [e.work_date, e]));
    const first = `${m}-01`;
    const last = lastDayOf(m);
    const todayText = today();
    let totalMinutes = 0;
    let holidayDays = 0;
    for (const e of entries) {
      totalMinutes += entryMinutes(e);
      if (Number(e.is_holiday) === 1) holidayDays += 1;
    }

    const cell = (day) => {
      if (monthOf(day) !== m) return h('td', { class: 'cal-cell outside', 'aria-hidden': 'true' });
      const entry = byDate.get(day);
      const outside = !inContractPeriod(c, day, day);
      const holiday = holidayName(day);
      const head = h('div', { class: 'cal-date' }, String(Number(day.slice(8))),
        h('span', { class: 'cal-weekday' }, WEEKDAY_LETTERS[weekdayOf(day)]),
        entry && Number(entry.is_holiday) === 1 && h('span', { class: 'badge badge-warn' }, '휴일'),
        entry && edited.has(day) && h('span', { class: 'badge badge-edited', title: '계약의 근무시간과 다르게 직접 고친 날입니다.' }, '직접 수정'),
        holiday && h('div', { class: 'holiday-name' }, holiday));
      const refreshAfter = async (action) => {
        clearNotice(status);
        try {
          if (await action()) await drawCalendar();
        } catch (error) {
          showError(status, error);
        }
      };
      if (!entry) {
        return h('td', { class: `cal-cell${outside ? ' off-period' : ''}${day === todayText ? ' today' : ''}`, dataset: { date: day } },
          head,
          h('button', { type: 'button', class: 'small link add-day', 'aria-label': `${formatDateLong(day)} 근무 추가`,
            onclick: () => refreshAfter(() => editDay(ctx, c, day, null)) }, '+ 추가'));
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
            onclick: () => refreshAfter(() => editDay(ctx, c, day, entry)) }, '수정'),
          h('button', { type: 'button', class: 'small link danger-text', 'aria-label': `${formatDateLong(day)} 근무 삭제`,
            onclick: () => refreshAfter(() => deleteDay(ctx, entry)) }, '삭제')));
    };

    const weeks = [];
    for (let monday = mondayOf(first); monday <= last; monday = addDays(monday, 7)) {
      weeks.push(h('tr', {}, WEEKDAY_KEYS.map((_, i) => cell(addDays(monday, i)))));
    }
    fill(calendar,
      h('div', { class: 'month-summary', 'aria-live': 'polite' },
        h('span', {}, `근무일 ${entries.length}일`),
        h('span', {}, '근무시간 합계 ', h('strong', { id: 'month-paid-hours' }, formatHours(totalMinutes))),
        holidayDays > 0 && h('span', {}, `휴일 근무 ${holidayDays}일`),
        h('span', { class: 'muted small' }, `계약 기간 ${formatDate(c.start_date)} ~ ${c.end_date ? formatDate(c.end_date) : '정함 없음'}`)),
      h('div', { class: 'table-wrap' }, h('table', { class: 'calendar', 'aria-label': `${m} 근무표` },
        h('thead', {}, h('tr', {}, WEEKDAY_LETTERS.map((d) => h('th', { scope: 'col' }, d)))),
        h('tbody', {}, weeks))),
      h('p', { class: 'muted small' }, '근무시간은 휴게를 뺀 시간입니다. 급여는 급여 화면에서 계산합니다.'));
  }

  const redraw = async () => {
    clearNotice(status);
    drawGenerator();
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

// ---- shift templates ----------------------------------------------------------------------------

async function renderTemplates(body, ctx) {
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

// ---- the screen ---------------------------------------------------------------------------------

export default {
  id: 'schedule',
  title: '근무표',

  async render(view, ctx) {
    ensureStylesheet();
    const tab = TABS.some((t) => t.id === ctx.params[0]) ? ctx.params[0] : 'week';
    const body = h('div', { class: 'schedule-body' });
    fill(view,
      h('div', { class: 'screen-head' }, h('h1', {}, '근무표')),
      h('nav', { class: 'tabs', 'aria-label': '근무표 보기' }, TABS.map((t) =>
        h('a', { class: `tab${t.id === tab ? ' active' : ''}`, href: `#/schedule/${t.id}`,
          'aria-current': t.id === tab ? 'page' : null }, t.label))),
      body);
    if (tab === 'month') await renderMonth(body, ctx);
    else if (tab === 'templates') await renderTemplates(body, ctx);
    else await renderWeek(body, ctx);
  },
};
