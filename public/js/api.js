// Every page's one way to the server: JSON in and out (and files), the owner's bearer token kept
// in localStorage, and every refused request turned into an ApiError that carries the server's
// own message.

const TOKEN_KEY = 'tolva.token';

let unauthorizedHandler = null;

// An answer the server refused (or could not give). `message` is what the user should read:
// the server's `error` text whenever it sent one.
export class ApiError extends Error {
  constructor(message, status, body) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
  }
}

export function getToken() {
  try {
    return localStorage.getItem(TOKEN_KEY) || '';
  } catch {
    return '';
  }
}

export function setToken(token) {
  localStorage.setItem(TOKEN_KEY, token);
}

export function clearToken() {
  try {
    localStorage.removeItem(TOKEN_KEY);
  } catch {
    // storage unavailable: nothing kept, nothing to clear
  }
}

// Called with the server's message when a request answers 401 (the token is gone or stale);
// the page uses it to return to the login.
export function onUnauthorized(handler) {
  unauthorizedHandler = handler;
}

// Builds "/api/x?a=1" from a path and an object; empty, null and undefined values are left out
// (the server treats an empty value as absent anyway).
const UNREACHABLE = '서버에 연결할 수 없습니다. Tolva가 실행 중인지 확인하세요.';

// The server's own words of a refusal, when its answer carried them.
function serverError(data) {
  return data && typeof data.error === 'string' && data.error.trim() ? data.error : '';
}

export function withQuery(path, query) {
  if (!query) return path;
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === '') continue;
    params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

// One request to the server, the only place a page calls `fetch` for JSON. options:
//   body       sent as JSON
//   query      an object for withQuery
//   token      the bearer token; left out: the owner page's stored token, whose 401 returns the
//              page to the login; '' sends none (signing links, the counter and the worker's
//              attendance page carry their own credentials)
//   headers    more request headers
//   timeoutMs  how long the answer may take before the call fails as unreachable
//   unreachable the message when the server cannot be reached
export async function send(method, path, options = {}) {
  const stored = options.token === undefined;
  const token = stored ? getToken() : options.token;
  const headers = { Accept: 'application/json', ...options.headers };
  if (token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store' };
  if (options.timeoutMs) init.signal = AbortSignal.timeout(options.timeoutMs);
  if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json; charset=utf-8';
    init.body = JSON.stringify(options.body);
  }

  let response;
  let text;
  try {
    response = await fetch(withQuery(path, options.query), init);
    text = await response.text();
  } catch {
    throw new ApiError(options.unreachable || UNREACHABLE, 0, null);
  }
  let data = null;
  if (text) {
    try {
      data = JSON.parse(text);
    } catch {
      data = undefined; // not JSON: the plain 404 page, a proxy's error page
    }
  }

  if (!response.ok) {
    const message = serverError(data) || `요청을 처리하지 못했습니다. (HTTP ${response.status})`;
    if (response.status === 401 && stored) {
      clearToken();
      if (unauthorizedHandler) unauthorizedHandler(message);
    }
    throw new ApiError(message, response.status, data ?? null);
  }
  if (data === undefined) {
    throw new ApiError('서버의 응답을 읽을 수 없습니다.', response.status, null);
  }
  return data;
}

export function request(method, path, body, query) {
  return send(method, path, { body, query });
}

// A file from the server (a download, a PDF): the answer itself once it is ok. options: token
// and unreachable as for send; refused: the message of a refusal that names no reason.
export async function fetchFile(path, options = {}) {
  const token = options.token === undefined ? getToken() : options.token;
  const init = { cache: 'no-store' };
  if (token) init.headers = { Authorization: `Bearer ${token}` };
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(options.unreachable || UNREACHABLE, 0, null);
  }
  if (!response.ok) {
    const data = await response.json().catch(() => null);
    const refused = options.refused || '요청을 처리하지 못했습니다.';
    throw new ApiError(serverError(data) || `${refused} (HTTP ${response.status})`, response.status, data);
  }
  return response;
}

export const api = {
  get: (path, query) => request('GET', path, undefined, query),
  post: (path, body = {}) => request('POST', path, body),
  put: (path, body = {}) => request('PUT', path, body),
  del: (path) => request('DELETE', path),
};
