// What the schedule's week, month and template views share: calendar days as plain YYYY-MM-DD
// texts (no time zone involved), the place the owner was at while the page is open, a contract's
// entries over a span of days, and the dialog that adds, edits or deletes one day.
import { confirmDialog, formDialog, formatDateLong } from '../ui.js';
import { WEEKDAY_KEYS, paidMinutes, readPattern } from '../weekly_pattern.js';
import { todayKst } from '../korea.js';
import { breakProblem } from '../checks.js';

export const pad = (n) => String(n).padStart(2, '0');
export const dateText = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
export const parseDay = (text) => {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d));
};
export const addDays = (text, days) => {
  const d = parseDay(text);
  d.setUTCDate(d.getUTCDate() + days);
  return dateText(d);
};
// 0 for Monday … 6 for Sunday.
export const weekdayOf = (text) => (parseDay(text).getUTCDay() + 6) % 7;
export const mondayOf = (text) => addDays(text, -weekdayOf(text));
export const monthOf = (text) => text.slice(0, 7);
// "HH:MM" -> minutes after midnight.
export const toMinutes = (time) => { const [hh, mm] = String(time).split(':').map(Number); return hh * 60 + mm; };
export const lastDayOf = (month) => {
  const [y, m] = month.split('-').map(Number);
  return `${month}-${pad(new Date(Date.UTC(y, m, 0)).getUTCDate())}`;
};
// Today in Korea, whatever the browser's zone.
export const today = todayKst;
export const isDay = (text) => /^\d{4}-\d{2}-\d{2}$/.test(text || '');
export const isMonth = (text) => /^\d{4}-\d{2}$/.test(text || '');

// Remembered while the page is open, so switching tabs keeps the owner's place.
export const place = { week: '', month: '', contractId: '' };

export function entryMinutes(entry) {
  return paidMinutes(entry.start_time, entry.end_time, entry.break_minutes) ?? 0;
}

export function contractLabel(c) {
  const title = c.title ? ` · ${c.title}` : '';
  return `${c.worker_name || '근로자'}${title} (${c.store_name || '매장'})`;
}

export function inContractPeriod(contract, from, to) {
  if (contract.start_date && contract.start_date > to) return false;
  if (contract.end_date && contract.end_date < from) return false;
  return true;
}

// The entries of one contract from `from` to `to`, over the months they span.
export async function contractEntries(api, contractId, from, to) {
  const months = [monthOf(from)];
  if (monthOf(to) !== months[0]) months.push(monthOf(to));
  const lists = await Promise.all(months.map((month) => api.get('/api/work-entries', { contractId, month })));
  return lists.flat().filter((e) => e.work_date >= from && e.work_date <= to);
}

// ---- the day dialog (add or edit one day) -------------------------------------------------------

export async function editDay(ctx, contract, date, entry) {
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

export async function deleteDay(ctx, entry) {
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
