// Korean dates the owner's pages need: the minimum wage in force on a date (from the table of
// facts), the public holidays (substitute and lunar ones included) and Korean time, which the
// pages show whatever zone the browser runs in.
import { minimumWageOf } from './facts.js';

// The minimum wage in force on a date (YYYY-MM-DD or a year): { year, wage }. A year after the
// last published one uses the last published wage (its year is given, so the page can say so).
export function minimumWageFor(date) {
  return minimumWageOf(Number(String(date ?? '').slice(0, 4)) || Number(todayKst().slice(0, 4)));
}

// Public holidays (관공서의 공휴일에 관한 규정 and 공휴일에 관한 법률) by date, with their names.
// Lunar holidays are given by their solar dates in Korea; substitute holidays (대체공휴일) follow
// the rules in force (설날·추석 on a Sunday or another holiday; 삼일절, 어린이날, 광복절, 개천절,
// 한글날, 부처님오신날 and 성탄절 on a Saturday, Sunday or another holiday). Election days and
// holidays the government designated are included once announced.
export const PUBLIC_HOLIDAYS = {
  '2025-01-01': '신정',
  '2025-01-27': '임시공휴일',
  '2025-01-28': '설날 연휴',
  '2025-01-29': '설날',
  '2025-01-30': '설날 연휴',
  '2025-03-01': '삼일절',
  '2025-03-03': '대체공휴일(삼일절)',
  '2025-05-05': '어린이날·부처님오신날',
  '2025-05-06': '대체공휴일',
  '2025-06-03': '대통령 선거일',
  '2025-06-06': '현충일',
  '2025-08-15': '광복절',
  '2025-10-03': '개천절',
  '2025-10-05': '추석 연휴',
  '2025-10-06': '추석',
  '2025-10-07': '추석 연휴',
  '2025-10-08': '대체공휴일(추석)',
  '2025-10-09': '한글날',
  '2025-12-25': '성탄절',

  '2026-01-01': '신정',
  '2026-02-16': '설날 연휴',
  '2026-02-17': '설날',
  '2026-02-18': '설날 연휴',
  '2026-03-01': '삼일절',
  '2026-03-02': '대체공휴일(삼일절)',
  '2026-05-05': '어린이날',
  '2026-05-24': '부처님오신날',
  '2026-05-25': '대체공휴일(부처님오신날)',
  '2026-06-03': '전국동시지방선거일',
  '2026-06-06': '현충일',
  '2026-08-15': '광복절',
  '2026-08-17': '대체공휴일(광복절)',
  '2026-09-24': '추석 연휴',
  '2026-09-25': '추석',
  '2026-09-26': '추석 연휴',
  '2026-10-03': '개천절',
  '2026-10-05': '대체공휴일(개천절)',
  '2026-10-09': '한글날',
  '2026-12-25': '성탄절',

  '2027-01-01': '신정',
  '2027-02-06': '설날 연휴',
  '2027-02-07': '설날',
  '2027-02-08': '설날 연휴',
  '2027-02-09': '대체공휴일(설날)',
  '2027-03-01': '삼일절',
  '2027-05-05': '어린이날',
  '2027-05-13': '부처님오신날',
  '2027-06-06': '현충일',
  '2027-08-15': '광복절',
  '2027-08-16': '대체공휴일(광복절)',
  '2027-09-14': '추석 연휴',
  '2027-09-15': '추석',
  '2027-09-16': '추석 연휴',
  '2027-10-03': '개천절',
  '2027-10-04': '대체공휴일(개천절)',
  '2027-10-09': '한글날',
  '2027-10-11': '대체공휴일(한글날)',
  '2027-12-25': '성탄절',
  '2027-12-27': '대체공휴일(성탄절)',
};

// The holiday's name on that date, or ''.
export function holidayName(date) {
  return PUBLIC_HOLIDAYS[String(date ?? '').slice(0, 10)] || '';
}

// ---- Korean time -------------------------------------------------------------------------------

const KST_PARTS = new Intl.DateTimeFormat('en-CA', {
  timeZone: 'Asia/Seoul', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
  second: '2-digit', hourCycle: 'h23',
});

// A moment as Korean wall-clock parts { date: 'YYYY-MM-DD', time: 'HH:MM' }.
export function kstParts(moment = new Date()) {
  const parts = Object.fromEntries(KST_PARTS.formatToParts(moment).map((p) => [p.type, p.value]));
  return { date: `${parts.year}-${parts.month}-${parts.day}`, time: `${parts.hour}:${parts.minute}` };
}

// Today's date in Korea, YYYY-MM-DD.
export function todayKst() {
  return kstParts().date;
}

// A stored time as Korean wall-clock text: a time with an offset or "Z" is converted; a time
// without a zone is already the server's Korean time and is read as it is. Gives
// { date, time } or null when the text is not a time.
export function kstOf(value) {
  const text = String(value ?? '');
  const match = /^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2})(?::\d{2}(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?/.exec(text);
  if (!match) return null;
  if (!match[3] || !match[2]) return { date: match[1], time: match[2] || '' };
  const moment = new Date(text);
  return Number.isNaN(moment.getTime()) ? { date: match[1], time: match[2] } : kstParts(moment);
}
