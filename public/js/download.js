// Downloads that need the bearer token: fetched, then handed to the browser through a temporary
// link under the name the server gave (its UTF-8 name when it sent one).
import { getToken } from './api.js';
import { h } from './ui.js';

function fileNameOf(response, fallback) {
  const disposition = response.headers.get('Content-Disposition') || '';
  const utf8 = /filename\*=UTF-8''([^;]+)/i.exec(disposition);
  if (utf8) {
    try { return decodeURIComponent(utf8[1]); } catch { /* the plain name below */ }
  }
  const plain = /filename="([^"]+)"/.exec(disposition);
  return plain ? plain[1] : fallback;
}

// Resolves with { name, size }; a refusal throws the server's message.
export async function downloadFile(path, fallbackName) {
  let response;
  try {
    response = await fetch(path, { headers: { Authorization: `Bearer ${getToken()}` }, cache: 'no-store' });
  } catch {
    throw new Error('서버에 연결할 수 없습니다. Tolva가 실행 중인지 확인하세요.');
  }
  if (!response.ok) {
    let message = `요청을 처리하지 못했습니다. (HTTP ${response.status})`;
    try {
      const data = await response.json();
      if (data && typeof data.error === 'string' && data.error) message = data.error;
    } catch { /* not JSON */ }
    throw new Error(message);
  }
  const name = fileNameOf(response, fallbackName);
  const blob = await response.blob();
  const url = URL.createObjectURL(blob);
  const link = h('a', { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return { name, size: blob.size };
}
