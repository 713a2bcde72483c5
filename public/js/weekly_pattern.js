// Weekly work patterns and shift times on the owner's page: the minute arithmetic of a shift
// (an end at or before the start is on the next day, as the server counts it), readable texts,
// and the editor of a pattern that shift templates and the contract form both use.
//
//   const editor = weeklyPatternEditor(contract.weekly_pattern);
//   form.append(editor.element);
//   body.weeklyPattern = editor.value();   // { "0": { enabled, start, end, breakMinutes, ... }, ... }
//   editor.set(template.weekly_pattern);   // replace what the editor shows
import { h } from './ui.js';

// Keys "0" (Monday) … "6" (Sunday), as the pattern object stores them.
export const WEEKDAY_KEYS = ['0', '1', '2', '3', '4', '5', '6'];
export const WEEKDAY_LETTERS = ['월', '화', '수', '목', '금', '토', '일'];

function timeMinutes(text) {
  const match = /^(\d{2}):(\d{2})$/.exec(String(text ?? ''));
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

// Minutes from start to end (1 … 1440); null when either is not HH:MM.
export function minutesBetween(start, end) {
  const from = timeMinutes(start);
  const to = timeMinutes(end);
  if (from === null || to === null) return null;
  return to <= from ? to + 1440 - from : to - from;
}

// Paid minutes of a shift: its length less the break, never below 0; null for unreadable times.
export function paidMinutes(start, end, breakMinutes) {
  const span = minutesBetween(start, end);
  if (span === null) return null;
  return Math.max(0, span - (Number(breakMinutes) || 0));
}

// 480 -> "8시간", 450 -> "7.5시간", 25 -> "0.42시간" (hours to two decimals, as pay counts them).
export function formatHours(minutes) {
  if (minutes === null || minutes === undefined || !Number.isFinite(Number(minutes))) return '';
  const hours = Math.round((Number(minutes) / 60) * 100) / 100;
  return `${hours}시간`;
}

// A pattern from an answer: an object, JSON text, or nothing.
export function readPattern(value) {
  if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  if (typeof value === 'string') {
    try {
      const parsed = JSON.parse(value);
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }
  return {};
}

// "월 09:00~18:00 (휴게 60분), 화 …", or "근무일 없음".
export function patternSummary(value) {
  const pattern = readPattern(value);
  const parts = [];
  WEEKDAY_KEYS.forEach((key, index) => {
    const day = pattern[key];
    if (!day || !day.enabled) return;
    parts.push(`${WEEKDAY_LETTERS[index]} ${day.start || '?'}~${day.end || '?'} (휴게 ${Number(day.breakMinutes) || 0}분)`);
  });
  return parts.length ? parts.join(', ') : '근무일 없음';
}

// Paid minutes of a pattern's week.
export function patternWeekMinutes(value) {
  const pattern = readPattern(value);
  let total = 0;
  for (const key of WEEKDAY_KEYS) {
    const day = pattern[key];
    if (day && day.enabled) total += paidMinutes(day.start, day.end, day.breakMinutes) || 0;
  }
  return total;
}

// The editor of a weekly pattern: one row per weekday (works, start, end, break, paid hours).
// Keys of a day that the editor does not show (breakStartMinute, …) are kept as they were.
export function weeklyPatternEditor(initial) {
  let original = readPattern(initial);
  const rows = WEEKDAY_KEYS.map((key, index) => {
    const enabled = h('input', { type: 'checkbox', 'aria-label': `${WEEKDAY_LETTERS[index]}요일 근무` });
    const start = h('input', { type: 'time', 'aria-label': `${WEEKDAY_LETTERS[index]}요일 시작`, step: 60 });
    const end = h('input', { type: 'time', 'aria-label': `${WEEKDAY_LETTERS[index]}요일 종료`, step: 60 });
    const breakMinutes = h('input', { type: 'number', min: 0, step: 1, inputmode: 'numeric',
      'aria-label': `${WEEKDAY_LETTERS[index]}요일 휴게(분)` });
    const paid = h('span', { class: 'muted' });
    const row = { key, index, enabled, start, end, breakMinutes, paid };
    const update = () => {
      const on = enabled.checked;
      for (const input of [start, end, breakMinutes]) input.disabled = !on;
      const minutes = paidMinutes(start.value, end.value, breakMinutes.value);
      const overnight = on && start.value && end.value && end.value <= start.value;
      paid.textContent = on && minutes !== null ? `${formatHours(minutes)}${overnight ? ' (다음날 종료)' : ''}` : '';
    };
    for (const input of [enabled, start, end, breakMinutes]) input.addEventListener('input', update);
    enabled.addEventListener('change', update);
    row.update = update;
    row.element = h('tr', { dataset: { weekday: key } },
      h('th', { scope: 'row' }, WEEKDAY_LETTERS[index]),
      h('td', {}, enabled), h('td', {}, start), h('td', {}, end), h('td', {}, breakMinutes), h('td', {}, paid));
    return row;
  });
  const total = h('p', { class: 'muted small pattern-total' });
  const refreshTotal = () => {
    total.textContent = `주 소정근로 ${formatHours(patternWeekMinutes(value()))}`;
  };

  function set(pattern) {
    original = readPattern(pattern);
    for (const row of rows) {
      const day = original[row.key] || {};
      row.enabled.checked = Boolean(day.enabled);
      row.start.value = day.start || '09:00';
      row.end.value = day.end || '18:00';
      row.breakMinutes.value = day.breakMinutes ?? 0;
      row.update();
    }
    refreshTotal();
  }

  function value() {
    const pattern = {};
    for (const row of rows) {
      const before = original[row.key] && typeof original[row.key] === 'object' ? original[row.key] : {};
      const minutes = row.breakMinutes.value.trim();
      pattern[row.key] = {
        ...before,
        enabled: row.enabled.checked,
        start: row.start.value,
        end: row.end.value,
        // A number when it reads as one; anything else goes as typed, for the server to refuse.
        breakMinutes: /^\d+$/.test(minutes) ? Number(minutes) : (minutes === '' ? 0 : minutes),
      };
    }
    return pattern;
  }

  // Copies the first working day's times to every other working day.
  const copyFirst = () => {
    const first = rows.find((row) => row.enabled.checked);
    if (!first) return;
    for (const row of rows) {
      if (row === first || !row.enabled.checked) continue;
      row.start.value = first.start.value;
      row.end.value = first.end.value;
      row.breakMinutes.value = first.breakMinutes.value;
      row.update();
    }
    refreshTotal();
  };

  const table = h('table', { class: 'data pattern-table' },
    h('thead', {}, h('tr', {}, ['요일', '근무', '시작', '종료', '휴게(분)', '근무시간'].map((t) => h('th', { scope: 'col' }, t)))),
    h('tbody', {}, rows.map((row) => row.element)));
  table.addEventListener('input', refreshTotal);
  table.addEventListener('change', refreshTotal);
  const element = h('div', { class: 'pattern-editor' },
    h('div', { class: 'table-wrap' }, table),
    h('div', { class: 'pattern-tools' },
      total,
      h('button', { type: 'button', class: 'small secondary', onclick: copyFirst }, '첫 근무일 시간을 모든 근무일에 복사')));
  set(original);
  return { element, value, set };
}

// ---- break rules ----------------------------------------------------------------------------

export const BREAK_TYPE_OPTIONS = [
  { value: 'hourly_10', label: '매시간마다 10분' },
  { value: 'fixed_30', label: '30분' },
  { value: 'fixed_40', label: '40분' },
  { value: 'fixed_50', label: '50분' },
  { value: 'fixed_60', label: '60분' },
  { value: 'fixed_70', label: '70분' },
  { value: 'fixed_80', label: '80분' },
];

// The label of a stored break rule code, worded as the contract documents word it.
export function breakTypeLabel(code) {
  const text = String(code || 'hourly_10');
  let match = /^custom_hourly_(\d{1,4})$/.exec(text);
  if (match) return `매시간마다 ${Number(match[1])}분 차감`;
  match = /^custom_fixed_(\d{1,4})$/.exec(text);
  if (match) return `고정 휴게 ${Number(match[1])}분`;
  if (text.startsWith('fixed_')) return `${text.slice(6)}분`;
  return '매시간마다 10분';
}

// A break rule control: the usual codes and two custom forms with their minutes.
//   const rule = breakTypeControl('fixed_60'); form.append(rule.element); body.breakType = rule.value();
let controlCounter = 0;

export function breakTypeControl(initial, label = '휴게방식') {
  const id = `break-type-${++controlCounter}`;
  const select = h('select', { id },
    BREAK_TYPE_OPTIONS.map((o) => h('option', { value: o.value }, o.label)),
    h('option', { value: 'custom_hourly' }, '매시간마다 직접 입력(분)'),
    h('option', { value: 'custom_fixed' }, '고정 휴게 직접 입력(분)'));
  const minutes = h('input', { type: 'number', min: 0, step: 1, inputmode: 'numeric', 'aria-label': `${label} 분` });
  const sync = () => { minutes.hidden = !select.value.startsWith('custom_'); };
  select.addEventListener('change', sync);

  function set(code) {
    const text = String(code || 'hourly_10');
    const custom = /^(custom_hourly|custom_fixed)_(\d{1,4})$/.exec(text);
    if (custom) {
      select.value = custom[1];
      minutes.value = String(Number(custom[2]));
    } else {
      select.value = BREAK_TYPE_OPTIONS.some((o) => o.value === text) ? text : 'hourly_10';
      minutes.value = '';
    }
    sync();
  }
  function value() {
    if (!select.value.startsWith('custom_')) return select.value;
    return `${select.value}_${String(minutes.value).trim() || '0'}`;
  }
  const element = h('div', { class: 'field' }, h('label', { for: id }, label), h('div', { class: 'inline-controls' }, select, minutes));
  set(initial);
  return { element, value, set };
}
