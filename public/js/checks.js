// The checks the owner's forms run before sending: values a shop never means (an end before the
// start, a wage of 0, a phone or business number that cannot be one, a break longer than its
// shift) and the warnings that still let the owner save (below the minimum wage, no working
// day, an overlapping contract). Each returns '' when the value is fine, else the message.
import { minimumWageFor } from './korea.js';
import { minutesBetween } from './weekly_pattern.js';

const digitsOf = (text) => String(text ?? '').replace(/\D/g, '');

// Korean mobile (010, 011, 016-019) and landline numbers (02, 031-064 area codes, 070 and the
// 15xx/16xx/18xx business numbers), with or without hyphens, spaces or dots.
export function phoneProblem(text) {
  const raw = String(text ?? '').trim();
  if (!raw) return '';
  if (/[^\d\s().+-]/.test(raw)) return '전화번호는 숫자와 하이픈(-)으로 입력하세요. 예: 010-1234-5678';
  const d = digitsOf(raw).replace(/^82/, '0');
  if (/^01[016789]\d{7,8}$/.test(d)) return '';
  if (/^02\d{7,8}$/.test(d)) return '';
  if (/^0(3[1-3]|4[1-4]|5[1-5]|6[1-4]|70)\d{7,8}$/.test(d)) return '';
  if (/^1[5-9]\d{6}$/.test(d)) return '';
  return '휴대폰(010-1234-5678)이나 지역번호가 있는 전화번호(02-123-4567)로 입력하세요.';
}

// 01012345678 -> "010-1234-5678", 0212345678 -> "02-1234-5678"; anything else as given.
export function formatPhone(text) {
  const raw = String(text ?? '').trim();
  const d = digitsOf(raw);
  if (phoneProblem(raw) || !d) return raw;
  if (/^1[5-9]\d{6}$/.test(d)) return `${d.slice(0, 4)}-${d.slice(4)}`;
  if (d.startsWith('02')) return d.length === 9 ? `02-${d.slice(2, 5)}-${d.slice(5)}` : `02-${d.slice(2, 6)}-${d.slice(6)}`;
  return d.length === 10 ? `${d.slice(0, 3)}-${d.slice(3, 6)}-${d.slice(6)}` : `${d.slice(0, 3)}-${d.slice(3, 7)}-${d.slice(7)}`;
}

export function businessNoProblem(text) {
  const raw = String(text ?? '').trim();
  if (!raw) return '';
  if (/[^\d\s-]/.test(raw) || digitsOf(raw).length !== 10) return '사업자등록번호는 숫자 10자리입니다. 예: 123-45-67890';
  return '';
}

// "1234567890" -> "123-45-67890"
export function formatBusinessNo(text) {
  const d = digitsOf(text);
  return d.length === 10 && !businessNoProblem(text) ? `${d.slice(0, 3)}-${d.slice(3, 5)}-${d.slice(5)}` : String(text ?? '').trim();
}

export function periodProblem(start, end) {
  if (!start) return '';
  if (end && end < start) return '계약 종료일이 계약 시작일보다 빠릅니다.';
  return '';
}

// A wage typed as "12,000" or "12000원" as a number; null when it is not one.
export function wageNumber(text) {
  const cleaned = String(text ?? '').replace(/[,\s]/g, '').replace(/원$/, '');
  return /^\d+$/.test(cleaned) ? Number(cleaned) : null;
}

export function wageProblem(text) {
  const n = wageNumber(text);
  if (String(text ?? '').trim() === '') return '시급을 입력하세요.';
  if (n === null) return '시급은 숫자로 입력하세요. 예: 10320';
  if (n === 0) return '시급이 0원입니다. 실제 시급을 입력하세요.';
  return '';
}

// The warning of a wage below the minimum wage of the year that `date` falls in.
export function minimumWageWarning(wage, date) {
  const n = typeof wage === 'number' ? wage : wageNumber(wage);
  if (!n) return '';
  const { year, wage: minimum } = minimumWageFor(date);
  if (n >= minimum) return '';
  return `${year}년 최저임금(시간당 ${minimum.toLocaleString('ko-KR')}원)보다 낮습니다.`;
}

// A day's break against its shift: '' or the message.
export function breakProblem(start, end, breakMinutes) {
  const span = minutesBetween(start, end);
  const minutes = Number(breakMinutes);
  if (span === null || !Number.isFinite(minutes)) return '';
  if (minutes >= span) return `휴게시간(${minutes}분)이 근무시간(${span}분)보다 깁니다.`;
  return '';
}

export function noWorkDayWarning(pattern) {
  const days = Object.values(pattern || {}).filter((d) => d && typeof d === 'object' && d.enabled);
  return days.length ? '' : '근무하는 요일이 없습니다. 이대로 저장하면 근무표를 만들 수 없습니다.';
}

// Contracts of the same worker at the same store whose periods meet the given one.
export function overlappingContracts(contracts, { id, storeId, workerId, startDate, endDate }) {
  if (!startDate) return [];
  return contracts.filter((c) => c.id !== id && c.store_id === storeId && c.worker_id === workerId
    && (!c.end_date || c.end_date >= startDate) && (!endDate || !c.start_date || c.start_date <= endDate));
}
