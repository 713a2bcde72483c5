// Files from the server handed to the browser through a temporary link: downloads that need the
// bearer token under the name the server gave (its UTF-8 name when it sent one), and files a page
// already holds.
import { fetchFile } from './api.js';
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

// Saves a blob under `name` as the browser's download.
export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = h('a', { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// Resolves with { name, size }; a refusal throws the server's message. options as for
// fetchFile (token, unreachable, refused); `name` instead of the server's name.
export async function downloadFile(path, fallbackName, options = {}) {
  const response = await fetchFile(path, options);
  const name = options.name || fileNameOf(response, fallbackName);
  const blob = await response.blob();
  saveBlob(blob, name);
  return { name, size: blob.size };
}
