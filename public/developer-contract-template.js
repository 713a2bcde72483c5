// The developer template editor: loads the global default (or the built-in one), lets the
// sections be edited, moved, added and removed, and saves it with a version and change note.
// The server serves this page and its endpoint only to this PC in developer mode.

import { send } from './js/api.js';

const ENDPOINT = '/api/developer/contract-template';

const $ = (id) => document.getElementById(id);

let documentTemplate = null; // the loaded template without its contract map
let dirty = false;

function showNotice(kind, lines) {
  const box = $('notice');
  box.className = `notice notice-${kind}`;
  box.replaceChildren(...[].concat(lines).map((line) => {
    const p = document.createElement('div');
    p.textContent = line;
    return p;
  }));
  box.hidden = false;
}

function markDirty(value) {
  dirty = value;
  $('dirty-note').hidden = !value;
}

// The editor's endpoint answers this PC without a login.
function call(method, body, query) {
  return send(method, ENDPOINT, { body: body ?? undefined, query, token: '' });
}

function showMetadata(metadata) {
  $('meta-source').textContent = metadata.source || '-';
  $('meta-updated').textContent = metadata.updatedAt || '저장 기록 없음';
  $('meta-version').textContent = metadata.factoryVersion || '-';
  $('meta-app').textContent = metadata.appVersion || '-';
  $('meta-db').textContent = metadata.databasePath || '-';
}

function renderSections() {
  const list = $('sections');
  const template = $('section-template');
  const sections = documentTemplate.sections;
  list.replaceChildren();
  sections.forEach((section, index) => {
    const item = template.content.firstElementChild.cloneNode(true);
    item.dataset.index = String(index);
    item.querySelector('.dev-section-number').textContent = `${index + 1}.`;
    const title = item.querySelector('.dev-section-title');
    title.value = section.title ?? '';
    title.addEventListener('input', () => { section.title = title.value; markDirty(true); });
    const body = item.querySelector('.dev-section-body');
    body.value = section.body ?? '';
    body.rows = Math.min(18, Math.max(4, String(section.body ?? '').split('\n').length + 1));
    body.addEventListener('input', () => { section.body = body.value; markDirty(true); });
    const optional = item.querySelector('.dev-optional');
    optional.checked = section.optional === true;
    optional.addEventListener('change', () => { section.optional = optional.checked; markDirty(true); });
    item.querySelector('.dev-section-id').textContent = section.id ? `id: ${section.id}` : 'id 없음';
    item.querySelectorAll('[data-move]').forEach((button) => {
      const step = Number(button.dataset.move);
      const target = index + step;
      button.disabled = target < 0 || target >= sections.length;
      button.addEventListener('click', () => {
        [sections[index], sections[target]] = [sections[target], sections[index]];
        markDirty(true);
        renderSections();
      });
    });
    item.querySelector('[data-remove]').addEventListener('click', () => {
      const name = section.title || `${index + 1}번 조항`;
      if (!window.confirm(`"${name}" 조항을 삭제할까요?`)) return;
      sections.splice(index, 1);
      markDirty(true);
      renderSections();
    });
    list.append(item);
  });
  $('section-count').textContent = `${sections.length}개`;
}

function showTemplate(answer) {
  const { contract, ...rest } = answer.template || {};
  documentTemplate = rest;
  if (!Array.isArray(documentTemplate.sections)) documentTemplate.sections = [];
  $('doc-title').value = documentTemplate.title ?? '';
  $('factory-version').value = answer.metadata.factoryVersion || '';
  $('change-note').value = answer.metadata.changeNote || '';
  showMetadata(answer.metadata);
  renderSections();
  markDirty(false);
}

async function load(source) {
  if (dirty && !window.confirm('저장하지 않은 변경이 있습니다. 다른 원본을 불러올까요?')) return;
  try {
    showTemplate(await call('GET', null, { source }));
    $('notice').hidden = true;
  } catch (error) {
    showNotice('error', error.message);
  }
}

async function save(event) {
  event.preventDefault();
  if (!documentTemplate) return;
  documentTemplate.title = $('doc-title').value;
  const button = $('save');
  button.disabled = true;
  try {
    const result = await call('POST', {
      template: documentTemplate,
      factoryVersion: $('factory-version').value,
      changeNote: $('change-note').value,
    });
    const shown = await call('GET', null, { source: 'saved' });
    showTemplate(shown);
    showNotice('success', [
      `저장했습니다. 원본 버전: ${result.factoryVersion || '(없음)'} · 저장 시각: ${result.updatedAt}`,
      result.backupPath ? `이전 원본 백업: ${result.backupPath}` : '이전에 저장된 원본이 없어 백업은 만들지 않았습니다.',
      result.nextStep,
    ]);
  } catch (error) {
    showNotice('error', error.message);
  } finally {
    button.disabled = false;
  }
}

$('load-saved').addEventListener('click', () => load('saved'));
$('load-code').addEventListener('click', () => load('code'));
$('add-section').addEventListener('click', () => {
  documentTemplate.sections.push({ id: `custom-${Date.now().toString(36)}`, title: '새 조항', body: '' });
  markDirty(true);
  renderSections();
  const items = $('sections').querySelectorAll('.dev-section-title');
  items[items.length - 1]?.focus();
});
$('doc-title').addEventListener('input', () => markDirty(true));
$('factory-version').addEventListener('input', () => markDirty(true));
$('change-note').addEventListener('input', () => markDirty(true));
$('editor').addEventListener('submit', save);
window.addEventListener('beforeunload', (event) => {
  if (dirty) event.preventDefault();
});

load('saved');
