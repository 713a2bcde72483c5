// Weekly work patterns and shift times on the owner's page: the minute arithmetic of a shift
// (an end at or before the start is on the next day, as the server counts it), readable texts,
// and the editor of a pattern that shift templates and the contract form both use.
//
//   const editor = weeklyPatternEditor(contract.weekly_pattern);
//   form.append(editor.element);
//   body.weeklyPattern = editor.value();   // { "0": { enabled, start, end, breakMinutes, ... }, ... }
//   editor.set(template.weekly_pattern);   // replace what the editor shows
import { h, fieldMessage } from './ui.js';
import { WEEKDAY_LETTERS, BREAK_TYPES } from './facts.js';

// Keys "0" (Monday) … "6" (Sunday), as the pattern object stores them.
export const WEEKDAY_KEYS = ['0', '1', '2', '3', '4', '5', '6'];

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

// 480 -> "8시간", 450 -> "7시간 30분", 25 -> "25분", 0 -> "0시간".
export function formatHours(minutes) {
  if (minutes === null || minutes === undefined || !Number.isFinite(Number(minutes))) return '';
  const total = Math.round(Number(minutes));
  const hours = Math.floor(total / 60);
  const rest = total % 60;
  if (!rest) return `${hours}시간`;
  return hours ? `${hours}시간 ${rest}분` : `${rest}분`;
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
    row.element = h('div', { class: 'pattern-day', dataset: { weekday: key }, role: 'group',
      'aria-label': `${WEEKDAY_LETTERS[index]}요일` },
      h('label', { class: 'pattern-works' }, enabled, h('span', { class: 'pattern-letter' }, WEEKDAY_LETTERS[index])),
      h('label', { class: 'pattern-time' }, h('span', { class: 'pattern-caption' }, '시작'), start),
      h('label', { class: 'pattern-time' }, h('span', { class: 'pattern-caption' }, '종료'), end),
      h('label', { class: 'pattern-break' }, h('span', { class: 'pattern-caption' }, '휴게(분)'), breakMinutes),
      h('span', { class: 'pattern-paid' }, paid));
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
      fieldMessage(row.element, 'error', '');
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

  // Marks each working day whose times are missing or whose break is as long as the shift;
  // gives the first such day's element, or null when every day is fine.
  function check() {
    let first = null;
    for (const row of rows) {
      let problem = '';
      if (row.enabled.checked) {
        if (!row.start.value || !row.end.value) problem = '시작과 종료 시각을 입력하세요.';
        else if (row.breakMinutes.value.trim() && !/^\d+$/.test(row.breakMinutes.value.trim())) problem = '휴게시간은 분 단위 숫자로 입력하세요.';
        else {
          const span = minutesBetween(row.start.value, row.end.value);
          const rest = Number(row.breakMinutes.value) || 0;
          if (span !== null && rest >= span) problem = `휴게시간(${rest}분)이 근무시간(${formatHours(span)})보다 깁니다.`;
        }
      }
      fieldMessage(row.element, 'error', problem);
      if (problem && !first) first = row.element;
    }
    return first;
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

  const list = h('div', { class: 'pattern-days' }, rows.map((row) => row.element));
  list.addEventListener('input', refreshTotal);
  list.addEventListener('change', refreshTotal);
  const element = h('div', { class: 'pattern-editor' },
    list,
    h('div', { class: 'pattern-tools' },
      total,
      h('button', { type: 'button', class: 'small secondary', onclick: copyFirst }, '첫 근무일 시간을 모든 근무일에 복사')));
  set(original);
  return { element, value, set, check };
}

// ---- break rules ----------------------------------------------------------------------------

// A break rule control: the usual codes and two custom forms with their minutes.
//   const rule = breakTypeControl('fixed_60'); form.append(rule.element); body.breakType = rule.value();
let controlCounter = 0;

export function breakTypeControl(initial, label = '휴게방식') {
  const id = `break-type-${++controlCounter}`;
  const select = h('select', { id },
    BREAK_TYPES.map((o) => h('option', { value: o.value }, o.label)),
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
      select.value = BREAK_TYPES.some((o) => o.value === text) ? text : 'hourly_10';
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
