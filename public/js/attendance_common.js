// What the counter page and the worker's attendance page share: element building, one JSON call
// to the server with a time limit (a hung connection must never freeze a page), and the texts
// of attendance records. Both pages keep their own tokens, so neither logs the other out.

// Element building is the owner pages' own (ui.js), which neither page's tokens depend on.
export { h, fill } from './ui.js';
import { send } from './api.js';

export const UNREACHABLE = '서버에 연결할 수 없습니다. 네트워크를 확인하세요.';

// One JSON call with this page's own credentials. options: { body, token (bearer), device
// (X-Tolva-Device), timeoutMs }. A refusal throws api.js's ApiError; its `status` 0 means the
// server could not be reached (or took too long).
export function call(method, path, options = {}) {
  return send(method, path, {
    body: options.body,
    token: options.token || '',
    headers: options.device ? { 'X-Tolva-Device': options.device } : {},
    timeoutMs: options.timeoutMs || 10000,
    unreachable: UNREACHABLE,
  });
}

// Stored values that must not break the page when the browser refuses storage (private mode).
export const storage = {
  get(key) {
    try { return localStorage.getItem(key) || ''; } catch { return ''; }
  },
  set(key, value) {
    try { localStorage.setItem(key, value); } catch { /* kept for this visit only */ }
  },
  remove(key) {
    try { localStorage.removeItem(key); } catch { /* nothing kept */ }
  },
};

export const ACTION_LABELS = { clock_in: '출근', clock_out: '퇴근' };
export const SOURCE_LABELS = { mobile: '휴대폰', temporary_login: '1회 본인인증', owner_backup: '사장님 대체 기록' };

// The choices a worker may give with a record (the server keeps any value; these have labels).
export const REASONS = [
  { value: '', label: '사유 없음' },
  { value: 'substitute', label: '대타근무' },
  { value: 'extra', label: '추가근무' },
  { value: 'late_clock', label: '미기록/늦은 기록' },
  { value: 'abnormal', label: '비정상 사유' },
];

// "2026-05-01T09:03:07+09:00" -> "09:03:07"; "2026-05-01T09:03" -> "09:03".
export function timeOf(iso) {
  const match = /T(\d{2}:\d{2}(?::\d{2})?)/.exec(String(iso || ''));
  return match ? match[1] : '';
}

// "2026-05-01T09:03:07+09:00" -> "5월 1일 09:03"
export function dayAndTime(iso) {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2})/.exec(String(iso || ''));
  return match ? `${Number(match[2])}월 ${Number(match[3])}일 ${match[4]}` : String(iso || '');
}
