// What the counter page and the worker's attendance page share: element building, one JSON call
// to the server with a time limit (a hung connection must never freeze a page), and the texts
// of attendance records. Both pages keep their own tokens, so neither logs the other out.

// Element building is the owner pages' own (ui.js), which neither page's tokens depend on.
export { h, fill } from './ui.js';

// A refused or failed call. `status` 0 means the server could not be reached (or took too long).
export class CallFailure extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'CallFailure';
    this.status = status;
  }
}

export const UNREACHABLE = '서버에 연결할 수 없습니다. 네트워크를 확인하세요.';

// One JSON call. options: { body, token (bearer), device (X-Tolva-Device), timeoutMs }.
export async function call(method, path, options = {}) {
  const headers = { Accept: 'application/json' };
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  if (options.device) headers['X-Tolva-Device'] = options.device;
  const init = { method, headers, cache: 'no-store', signal: AbortSignal.timeout(options.timeoutMs || 10000) };
  if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json; charset=utf-8';
    init.body = JSON.stringify(options.body);
  }
  let response;
  let text;
  try {
    response = await fetch(path, init);
    text = await response.text();
  } catch {
    throw new CallFailure(UNREACHABLE, 0);
  }
  let data = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  if (!response.ok) {
    const message = data && typeof data.error === 'string' && data.error ? data.error
      : `요청을 처리하지 못했습니다. (HTTP ${response.status})`;
    throw new CallFailure(message, response.status);
  }
  return data;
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
