// The facts of Korean labour paperwork the pages state, each written once: the statutory minimum
// wage of each year, the weekly hours that earn the weekly holiday, how long contracts are kept,
// a new store's wage, and the words of the contract terms' codes (pay types and pay days,
// weekdays, employment types, tax methods, break rules) as the contract documents word them.
// It imports nothing, so the owner's screens, the signing pages and the print layout all read
// the same table.

// Hourly minimum wage in won by year, as published by the Ministry of Employment and Labor:
// minimum_wages.json is the one table, which the server is built with too.
export const MINIMUM_WAGES = await fetch(new URL('./minimum_wages.json', import.meta.url)).then((r) => r.json());

// The minimum wage of a year: { year, wage }. A year after the last published one uses the last
// published wage (its year is given, so the page can say so).
export function minimumWageOf(year) {
  const years = Object.keys(MINIMUM_WAGES).map(Number).sort((a, b) => a - b);
  let chosen = years[0];
  for (const y of years) if (y <= year) chosen = y;
  return { year: chosen, wage: MINIMUM_WAGES[chosen] };
}

// A store's hourly wage when the owner types none (the server stores the same).
export const DEFAULT_HOURLY_WAGE = 10320;

// A week of at least 15 contracted hours earns the paid weekly holiday (근로기준법 제18조 제3항).
export const WEEKLY_HOLIDAY_MIN_MINUTES = 15 * 60;

// Overtime, night and holiday work are paid at least half again in a store of five or more
// (근로기준법 제56조); a contract starts with this multiplier.
export const STATUTORY_PREMIUM = 1.5;

// What every deletion of contract records reminds the owner of.
export const CONTRACT_KEEPING = '근로계약서는 근로관계가 끝난 날부터 3년 동안 보존해야 합니다(근로기준법 제42조).';

// ---- the words of contract terms -----------------------------------------------------------------

// Monday first, as contracts and weekly patterns count the days.
export const WEEKDAYS = [
  { value: 'mon', label: '월요일', letter: '월' },
  { value: 'tue', label: '화요일', letter: '화' },
  { value: 'wed', label: '수요일', letter: '수' },
  { value: 'thu', label: '목요일', letter: '목' },
  { value: 'fri', label: '금요일', letter: '금' },
  { value: 'sat', label: '토요일', letter: '토' },
  { value: 'sun', label: '일요일', letter: '일' },
];
export const WEEKDAY_LETTERS = WEEKDAYS.map((d) => d.letter);

export const PAY_TYPES = [
  { value: 'monthly', label: '월급' },
  { value: 'weekly', label: '주급' },
  { value: 'daily', label: '일급' },
];

// Pay-day choices of each pay type; the first is the pay type's default. 'custom' takes a weekday
// (weekly) or a day of the next month (monthly).
export const PAY_DAYS = {
  daily: [
    { value: 'same_day', label: '당일' },
    { value: 'next_day', label: '익일' },
  ],
  weekly: [
    { value: 'last_workday', label: '마지막 근무요일' },
    { value: 'next_mon', label: '차주 월요일' },
    { value: 'next_tue', label: '차주 화요일' },
    { value: 'next_wed', label: '차주 수요일' },
    { value: 'next_thu', label: '차주 목요일' },
    { value: 'next_fri', label: '차주 금요일' },
    { value: 'custom', label: '사용자 지정 (요일 선택)' },
  ],
  monthly: [
    { value: 'next_10', label: '익월 10일' },
    { value: 'month_end', label: '월말' },
    { value: 'next_1', label: '익월 1일' },
    { value: 'next_5', label: '익월 5일' },
    { value: 'next_15', label: '익월 15일' },
    { value: 'next_20', label: '익월 20일' },
    { value: 'next_25', label: '익월 25일' },
    { value: 'custom', label: '사용자 지정 (날짜 입력)' },
  ],
};

export const EMPLOYMENT_TYPES = [
  { value: 'part_time', label: '단시간 근로자' },
  { value: 'daily', label: '일용직 근로자' },
  { value: 'temporary', label: '기간제 근로자' },
  { value: 'regular', label: '상용 근로자' },
  { value: 'contractor', label: '사업소득자' },
];

export const TAX_METHODS = [
  { value: 'earned_income', label: '근로소득 간이세액표 적용' },
  { value: 'daily_worker', label: '일용근로소득 원천징수 적용' },
  { value: 'business_3_3', label: '사업소득 3.3% 원천징수' },
  { value: 'none', label: '세액공제 없음' },
  { value: 'custom', label: '별도 합의에 따른 공제' },
];

// The break rules of contracts and shift templates: the usual codes, offered first; a custom rule
// is 'custom_hourly_<minutes>' (so many minutes in every hour) or 'custom_fixed_<minutes>'.
export const BREAK_TYPES = [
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

// The label of a code in one of the lists above, or '' when the list has no such code.
export function labelOf(list, value) {
  return list.find((o) => o.value === value)?.label || '';
}
