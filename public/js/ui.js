// Shared building blocks of the pages: element creation, form fields, notices, tables, dialogs
// and the Korean formatting of won amounts and dates. Screens import what they need from here.
import { kstOf } from './korea.js';

// h('button', { class: 'primary', onclick: fn }, '저장') — props: `class`, `text`, `dataset`, `style`
// (object), `on<event>` handlers, booleans as present/absent attributes, anything else as an attribute.
// Children may be strings, numbers, nodes, arrays or null/false (skipped).
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') el.className = value;
    else if (key === 'text') el.textContent = value;
    else if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key === 'style' && typeof value === 'object') Object.assign(el.style, value);
    else if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
    else if (key === 'value') el.value = value;
    else if (key === 'checked') el.checked = Boolean(value);
    else el.setAttribute(key, value === true ? '' : String(value));
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else el.append(child instanceof Node ? child : String(child));
  }
}

// Replaces an element's content.
export function fill(el, ...children) {
  el.replaceChildren();
  append(el, children);
  return el;
}

// Adds css/<file>.css to the page once: the styles of a screen or a part that not every page
// loads from its HTML.
export function ensureStylesheet(file) {
  const href = `css/${file}.css`;
  if (document.querySelector(`link[href="${href}"]`)) return;
  document.head.append(h('link', { rel: 'stylesheet', href, dataset: { screen: file } }));
}

// ---- form fields -------------------------------------------------------------------------------

let fieldCounter = 0;

// One labelled input. props: { label, name, type ('text', 'number', 'password', 'date', 'textarea',
// 'select', 'checkbox', ...), value, required (shows a mark only: the server decides), hint,
// placeholder, options ([{ value, label }] for select), wide (spans the whole form row),
// autocomplete, inputmode, readonly }.
// Forms are built with `novalidate`, so the server's message is what the user sees.
export function field(props) {
  const id = `f${++fieldCounter}-${props.name}`;
  const type = props.type || 'text';
  const common = { id, name: props.name, placeholder: props.placeholder, autocomplete: props.autocomplete || 'off',
    inputmode: props.inputmode, readonly: props.readonly, 'aria-describedby': props.hint ? `${id}-hint` : null };

  if (type === 'checkbox') {
    return h('div', { class: `field field-check${props.wide ? ' wide' : ''}` },
      h('label', { for: id },
        h('input', { ...common, type: 'checkbox', checked: Boolean(props.value) }),
        h('span', {}, props.label)),
      props.hint && h('small', { class: 'hint', id: `${id}-hint` }, props.hint));
  }

  let control;
  if (type === 'textarea') {
    control = h('textarea', { ...common, rows: props.rows || 3 });
    control.value = props.value ?? '';
  } else if (type === 'select') {
    control = h('select', common, (props.options || []).map((o) =>
      h('option', { value: o.value, disabled: o.disabled }, o.label)));
    control.value = props.value ?? (props.options?.[0]?.value ?? '');
  } else {
    control = h('input', { ...common, type, value: props.value ?? '' });
  }
  return h('div', { class: `field${props.wide ? ' wide' : ''}`, dataset: { field: props.name } },
    h('label', { for: id }, props.label, props.required && h('b', { class: 'required', 'aria-hidden': 'true' }, ' *')),
    control,
    props.hint && h('small', { class: 'hint', id: `${id}-hint` }, props.hint));
}

// ---- messages under fields -------------------------------------------------------------------

// The message slot under a field (made on first use), of kind 'error' or 'warning'.
function messageSlot(fieldEl, kind) {
  let slot = fieldEl.querySelector(`:scope > .field-${kind}`);
  if (!slot) {
    slot = h('small', { class: `field-${kind}`, role: kind === 'error' ? 'alert' : 'status', hidden: true });
    fieldEl.append(slot);
  }
  return slot;
}

function controlsOf(fieldEl) {
  return [...fieldEl.querySelectorAll('input, select, textarea')];
}

// Shows `text` (or clears it when empty) under a field element, marking its controls invalid for
// errors. The message goes away as soon as the owner changes the field.
export function fieldMessage(fieldEl, kind, text) {
  if (!fieldEl) return;
  const slot = messageSlot(fieldEl, kind);
  slot.textContent = text || '';
  slot.hidden = !text;
  if (!slot.id) slot.id = `msg-${++fieldCounter}`;
  for (const control of controlsOf(fieldEl)) {
    if (kind === 'error') {
      if (text) control.setAttribute('aria-invalid', 'true');
      else control.removeAttribute('aria-invalid');
    }
    const described = new Set((control.getAttribute('aria-describedby') || '').split(' ').filter(Boolean));
    if (text) described.add(slot.id);
    else described.delete(slot.id);
    if (described.size) control.setAttribute('aria-describedby', [...described].join(' '));
    else control.removeAttribute('aria-describedby');
  }
  if (kind === 'error' && text && !fieldEl.dataset.clearsOnChange) {
    fieldEl.dataset.clearsOnChange = '1';
    const clear = () => fieldMessage(fieldEl, 'error', '');
    fieldEl.addEventListener('input', clear);
    fieldEl.addEventListener('change', clear);
  }
}

// The field element of a form by control name (fields made by field() carry data-field).
export function fieldOf(form, name) {
  return form.querySelector(`[data-field="${CSS.escape(name)}"]`)
    || form.querySelector(`[name="${CSS.escape(name)}"]`)?.closest('.field, .pattern-day, tr') || null;
}

// Shows errors { name: message } under their fields (and `general`, messages that concern no
// field, in the form's top box); focuses and scrolls to the first. Returns true when any shown.
export function showFieldErrors(form, errors, topBox) {
  const entries = Object.entries(errors).filter(([, text]) => text);
  let first = null;
  for (const [name, text] of entries) {
    const target = typeof name === 'string' && name.startsWith('#') ? form.querySelector(name) : fieldOf(form, name);
    if (!target) continue;
    fieldMessage(target, 'error', text);
    if (!first) first = target;
  }
  if (first) {
    first.scrollIntoView({ block: 'center' });
    const control = controlsOf(first).find((c) => !c.disabled) || null;
    if (control) control.focus({ preventScroll: true });
  }
  if (topBox && !entries.length) clearNotice(topBox);
  return entries.length > 0;
}

export function clearFieldMessages(form) {
  for (const slot of form.querySelectorAll('.field-error, .field-warning')) {
    const owner = slot.parentElement;
    fieldMessage(owner, slot.classList.contains('field-error') ? 'error' : 'warning', '');
  }
}

// The named controls of a form as an object: checkboxes as booleans, everything else as text.
export function formValues(form) {
  const values = {};
  for (const control of form.elements) {
    if (!control.name || control.disabled) continue;
    values[control.name] = control.type === 'checkbox' ? control.checked : control.value;
  }
  return values;
}

// ---- notices -----------------------------------------------------------------------------------

// A message area that stays empty until something is said in it.
export function notice() {
  return h('div', { class: 'notice', hidden: true, role: 'status', 'aria-live': 'polite' });
}

// kind: 'error', 'success', 'info' or 'warning'.
export function showNotice(el, kind, text) {
  el.className = `notice notice-${kind}`;
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  el.textContent = text;
  el.hidden = !text;
}

export function showError(el, error) {
  showNotice(el, 'error', errorMessage(error));
}

export function clearNotice(el) {
  el.hidden = true;
  el.textContent = '';
}

// The text to show for any failure: the server's message for API errors.
export function errorMessage(error) {
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return '알 수 없는 오류가 발생했습니다.';
}

// Runs an async action with the button disabled, so a double click sends nothing twice.
export async function withBusy(button, action) {
  if (button) button.disabled = true;
  try {
    return await action();
  } finally {
    if (button) button.disabled = false;
  }
}

// A state as a coloured tag: [text, kind] with kind one of badge-ok, badge-warn, badge-muted,
// badge-danger.
export function badge([text, kind]) {
  return h('span', { class: `badge ${kind}` }, text);
}

// ---- tables ------------------------------------------------------------------------------------

// columns: [{ label, value: row => string | Node, class }]; rows: array; empty: text shown when none.
export function dataTable({ columns, rows, empty = '자료가 없습니다.', rowClass }) {
  const head = h('thead', {}, h('tr', {}, columns.map((c) => h('th', { class: c.class, scope: 'col' }, c.label))));
  const body = h('tbody', {});
  if (!rows.length) {
    body.append(h('tr', { class: 'empty' }, h('td', { colspan: columns.length }, empty)));
  }
  for (const row of rows) {
    body.append(h('tr', { class: rowClass ? rowClass(row) : null },
      columns.map((c) => h('td', { class: c.class, 'data-label': c.label }, c.value(row)))));
  }
  return h('div', { class: 'table-wrap' }, h('table', { class: 'data' }, head, body));
}

// ---- dialogs -----------------------------------------------------------------------------------

function openDialog(dialog) {
  document.body.append(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  dialog.showModal();
}

// Asks a yes/no question in a modal dialog; resolves true only when the user confirms.
export function confirmDialog({ title = '확인', message, confirmText = '확인', cancelText = '취소', danger = false }) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'dialog', 'aria-labelledby': 'dialog-title' });
    const finish = (answer) => {
      resolve(answer);
      dialog.close();
    };
    dialog.addEventListener('cancel', () => resolve(false));
    fill(dialog,
      h('h2', { id: 'dialog-title' }, title),
      typeof message === 'string' ? h('p', { class: 'dialog-message' }, message) : h('div', { class: 'dialog-message' }, message),
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'secondary', onclick: () => finish(false) }, cancelText),
        h('button', { type: 'button', class: danger ? 'danger' : 'primary', onclick: () => finish(true) }, confirmText)));
    openDialog(dialog);
  });
}

// A small form in a modal dialog. onSubmit(values) may throw: its message is shown inside the
// dialog and the dialog stays open. Resolves with onSubmit's result, or null when cancelled.
export function formDialog({ title, fields, submitText = '저장', description, onSubmit }) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'dialog', 'aria-labelledby': 'dialog-title' });
    const message = notice();
    const submit = h('button', { type: 'submit', class: 'primary' }, submitText);
    let result = null;
    const form = h('form', { novalidate: true, method: 'dialog' },
      description && h('p', { class: 'dialog-message' }, description),
      h('div', { class: 'form-grid single' }, fields.map(field)),
      message,
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'secondary', onclick: () => dialog.close() }, '취소'),
        submit));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      clearNotice(message);
      try {
        result = await withBusy(submit, () => onSubmit(formValues(form)));
        dialog.close();
      } catch (error) {
        showError(message, error);
      }
    });
    dialog.addEventListener('close', () => resolve(result));
    fill(dialog, h('h2', { id: 'dialog-title' }, title), form);
    openDialog(dialog);
  });
}

// ---- formatting --------------------------------------------------------------------------------

const numberFormat = new Intl.NumberFormat('ko-KR', { maximumFractionDigits: 2 });

// 1234567 -> "1,234,567"; non-numbers give ''.
export function formatNumber(value) {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return '';
  return numberFormat.format(n);
}

// 10320 -> "10,320원"
export function formatWon(value) {
  const text = formatNumber(value);
  return text ? `${text}원` : '';
}

const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

function dateParts(value) {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/.exec(String(value ?? ''));
  if (!match) return null;
  const [, y, m, d, hh, mm] = match;
  return { y, m, d, hh, mm };
}

// "2024-05-01" or "2024-05-01T09:30:00" -> "2024.05.01"; anything else is returned as it is.
export function formatDate(value) {
  const p = dateParts(value);
  return p ? `${p.y}.${p.m}.${p.d}` : String(value ?? '');
}

// "2024-05-01T09:30:00" -> "2024.05.01 09:30" (the time is left out when there is none). A time
// with an offset is shown in Korean time, whatever the browser's zone.
export function formatDateTime(value) {
  const k = kstOf(value);
  if (!k) return String(value ?? '');
  const date = k.date.replaceAll('-', '.');
  return k.time ? `${date} ${k.time}` : date;
}

// "2024-05-01" -> "2024년 5월 1일 (수)"
export function formatDateLong(value) {
  const p = dateParts(value);
  if (!p) return String(value ?? '');
  const weekday = WEEKDAYS[new Date(Number(p.y), Number(p.m) - 1, Number(p.d)).getDay()];
  return `${Number(p.y)}년 ${Number(p.m)}월 ${Number(p.d)}일 (${weekday})`;
}
