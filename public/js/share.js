// Sending a text from the owner's pages: on a phone through the system's share sheet (the shop's
// messenger app appears there), else copied to the clipboard, and where even copying is not
// allowed (a page opened over plain http on the shop's network) the caller shows the text
// selected to copy by hand.
//
//   import { canShare, shareOrCopy } from './share.js';
//   const how = await shareOrCopy({ title, text, url });   // 'shared' | 'copied' | 'closed' | 'failed'
//   // copy = the text put on the clipboard (default: text, with url on its own line when given)
import { h } from './ui.js';

// Whether this browser has a share sheet for the data.
export function canShare(data) {
  return Boolean(navigator.share) && (!navigator.canShare || navigator.canShare(data));
}

// Copies with the clipboard interface, else with the older copy command on a selected text box.
export async function copyText(text) {
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      // Refused (no permission): the older way below may still work.
    }
  }
  const area = h('textarea', { class: 'copy-source', readonly: true, 'aria-hidden': 'true' });
  area.value = text;
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  area.remove();
  return copied;
}

// 'shared' when the share sheet took it, 'closed' when the owner closed the sheet, 'copied' when
// it went to the clipboard instead, 'failed' when neither worked.
export async function shareOrCopy({ title, text, url, copy }) {
  const data = { title, text, url };
  if (canShare(data)) {
    try {
      await navigator.share(data);
      return 'shared';
    } catch (error) {
      if (error && error.name === 'AbortError') return 'closed';
      // Any other refusal (no user gesture left, a blocked sheet): copy instead.
    }
  }
  const fallback = copy ?? [text, url].filter(Boolean).join('\n');
  return (await copyText(fallback)) ? 'copied' : 'failed';
}
