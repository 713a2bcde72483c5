// The owner page's one way to the server: JSON in and out, the bearer token kept in localStorage,
// and every refused request turned into an Error that carries the server's own message.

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

export async function request(method, path, body, query) {
  const headers = { Accept: 'application/json' };
  const token = getToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json; charset=utf-8';
    init.body = JSON.stringify(body);
  }

  let response;
  try {
    response = await fetch(withQuery(path, query), init);
  } catch {
    throw new ApiError('서버에 연결할 수 없습니다. Tolva가 실행 중인지 확인하세요.', 0, null);
  }

  const text = await response.text();
  let data = null;
  if (text) {
    try {
      data = JSON.parse(text);
    } catch {
      data = undefined; // not JSON: the plain 404 page, a proxy's error page
    }
  }

  if (!response.ok) {
    const serverMessage = data && typeof data.error === 'string' && data.error.trim() ? data.error : '';
    const message = serverMessage || `요청을 처리하지 못했습니다. (HTTP ${response.status})`;
    if (response.status === 401) {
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

export const api = {
  get: (path, query) => request('GET', path, undefined, query),
  post: (path, body = {}) => request('POST', path, body),
  put: (path, body = {}) => request('PUT', path, body),
  del: (path) => request('DELETE', path),
};
