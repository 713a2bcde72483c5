// The store's week (#/schedule/week): every worker's shifts side by side with the day and week
// totals, and each day's shifts as bars across its 24 hours with the public holidays marked.
import { h, fill, notice, showError, clearNotice } from '../ui.js';
import { WEEKDAY_KEYS, formatHours, minutesBetween } from '../weekly_pattern.js';
import { holidayName } from '../korea.js';
import { WEEKDAY_LETTERS } from '../facts.js';
import {
  addDays, mondayOf, toMinutes, today, isDay, place, entryMinutes, inContractPeriod, contractEntries,
} from './schedule_common.js';

// The contracts with days in this store from monday to sunday, each with its entries here, by
// the worker's name.
async function weekRows(ctx, monday, sunday) {
  // Every contract: one that moved to or from this store by a revision still has days here.
  const contracts = (await ctx.api.get('/api/contracts')).filter((c) => inContractPeriod(c, monday, sunday));
  const lists = await Promise.all(contracts.map((c) => contractEntries(ctx.api, c.id, monday, sunday)));
  const rows = contracts.map((contract, i) => ({
    contract,
    entries: lists[i].filter((e) => e.store_id === ctx.store.id),
  })).filter((row) => row.entries.length || row.contract.store_id === ctx.store.id);
  rows.sort((a, b) => String(a.contract.worker_name).localeCompare(String(b.contract.worker_name), 'ko'));
  return rows;
}

// One contract's day in the week table; adds its hours to the day's totals and the row's week.
function weekCell(entries, day, totals, week) {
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
  week.minutes += minutes;
  totals.people += 1;
  totals.minutes += minutes;
  return h('td', { class: `week-cell${Number(entry.is_holiday) === 1 ? ' holiday' : ''}`, dataset: { date: day } },
    h('div', { class: 'shift-time' }, `${entry.start_time}~${entry.end_time}`),
    h('div', { class: 'muted small' }, `${formatHours(minutes)} · 휴게 ${entry.break_minutes}분`),
    Number(entry.is_holiday) === 1 && h('span', { class: 'badge badge-warn' }, '휴일'),
    entry.memo && h('div', { class: 'small memo' }, entry.memo));
}

// The week as a table: a row per contract with its shift on each day and its week's hours, and
// the people and hours of each day below. Gives { table, dayTotals }.
function weekTable(days, rows, todayText) {
  const dayTotals = days.map(() => ({ people: 0, minutes: 0 }));
  const bodyRows = rows.map(({ contract, entries }) => {
    const week = { minutes: 0 };
    const cells = days.map((day, i) => weekCell(entries, day, dayTotals[i], week));
    return h('tr', { dataset: { contract: contract.id } },
      h('th', { scope: 'row' },
        h('a', { href: `#/schedule/month/${encodeURIComponent(contract.id)}` }, contract.worker_name || '근로자'),
        contract.title && h('div', { class: 'muted small' }, contract.title)),
      cells,
      h('td', { class: 'num' }, formatHours(week.minutes)));
  });

  const table = h('div', { class: 'table-wrap' }, h('table', { class: 'data week-grid', 'aria-label': '주간 근무표' },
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
      h('td', { class: 'num' }, formatHours(dayTotals.reduce((sum, t) => sum + t.minutes, 0)))))));
  return { table, dayTotals };
}

const percent = (minutes) => `${(Math.max(0, Math.min(1440, minutes)) / 1440) * 100}%`;

// Each contract's stretches of work on one day: the morning part of last night's shift, and the
// shift that starts that day (up to midnight).
function daySegments(rows, day) {
  const previous = addDays(day, -1);
  const shifts = [];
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
  return shifts;
}

function coverageBar(seg) {
  const narrow = seg.to - seg.from < 240;
  const late = seg.from > 720;
  return h('span', {
    class: `coverage-bar${seg.overnight ? ' next-day' : ''}${seg.carried ? ' carried' : ''}${narrow ? ' narrow' : ''}${narrow && late ? ' label-left' : ''}`,
    style: { left: percent(seg.from), width: percent(seg.to - seg.from) },
    title: `${seg.text}${seg.overnight ? ' (다음날 종료)' : ''}` },
  h('span', { class: 'bar-text' }, seg.text));
}

// One day as a 24-hour track per worker: who is in when, and the gaps, at a glance.
function coverageDay(day, letter, rows, totals, todayText) {
  const name = holidayName(day);
  const shifts = daySegments(rows, day);
  const working = shifts.filter((x) => x.entry).length;
  const axis = h('div', { class: 'coverage-axis', 'aria-hidden': 'true' },
    [0, 6, 12, 18, 24].map((hour) => h('span', { style: { left: percent(hour * 60) } }, `${hour}시`)));
  return h('section', { class: `coverage-day${name ? ' is-holiday' : ''}${day === todayText ? ' is-today' : ''}`,
    dataset: { date: day } },
  h('div', { class: 'coverage-head' },
    h('span', {}, `${Number(day.slice(5, 7))}월 ${Number(day.slice(8))}일 (${letter})`),
    name && h('span', { class: 'holiday-name' }, name),
    h('span', { class: 'muted' }, working ? `${working}명 · ${formatHours(totals.minutes)}`
      : (shifts.length ? '새로 시작하는 근무 없음 · 전날 밤 근무가 이어짐' : '근무 없음'))),
  shifts.length ? [axis, shifts.map(({ contract, segments }) => h('div', { class: 'coverage-row' },
    h('span', { class: 'who', title: contract.worker_name || '' }, contract.worker_name || '근로자'),
    h('div', { class: 'coverage-track' }, segments.map(coverageBar)))),
  ] : h('p', { class: 'coverage-empty' }, '이날은 근무 일정이 없습니다.'));
}

export async function renderWeek(body, ctx) {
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
      rows = await weekRows(ctx, monday, sunday);
    } catch (error) {
      fill(grid);
      fill(coverage);
      showError(status, error);
      return;
    }
    const todayText = today();
    const { table, dayTotals } = weekTable(days, rows, todayText);
    fill(grid, table);
    fill(coverage, h('h2', {}, '하루 근무 시간대'),
      days.map((day, i) => coverageDay(day, WEEKDAY_LETTERS[i], rows, dayTotals[i], todayText)));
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
