// Contract documents: each contract's own document as the worker will read it, with its upgrade
// status (add-on documents still available, when the document was frozen, earlier signed
// versions); editing a contract's own template and resetting it to the current default; and
// editing the global default template with a preview on the sample contract.
// Routes: #/documents (list), #/documents/<contractId>, #/documents/<contractId>/edit,
// #/documents/default.
import {
  h, fill, notice, showNotice, showError, clearNotice, withBusy, dataTable, confirmDialog, formatDate, formatDateTime, ensureStylesheet,
} from '../ui.js';
import { renderContractDocument, isOptionalSection, isIncluded, PLACEHOLDERS } from '../contract_document.js';

const SIGNATURE_STATUS = {
  pending: '서명 대기',
  awaiting_pdf: '서명 확인 중',
  signed: '서명 완료',
  superseded: '재요청됨',
};

const statusText = (status) => SIGNATURE_STATUS[status] || status || '—';
const path = (id, rest = '') => `/api/contracts/${encodeURIComponent(id)}${rest}`;

// A template without the contract map the server attaches; the map is never stored.
function withoutContract(template) {
  const copy = { ...template };
  delete copy.contract;
  return copy;
}

// ---- list ----------------------------------------------------------------------------------------

async function renderList(view, ctx) {
  const box = notice();
  const contracts = await ctx.api.get('/api/contracts', { storeId: ctx.storeId });
  fill(view,
    h('div', { class: 'screen-head' },
      h('h1', {}, '계약서'),
      h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents', 'default') }, '기본 계약서 양식 편집')),
    h('p', { class: 'muted' }, '각 계약서는 처음 만들 때의 기본 양식으로 고정됩니다. 기본 양식을 바꿔도 이미 만든 계약서는 그대로입니다.'),
    box,
    dataTable({
      rows: contracts,
      empty: '근로계약이 없습니다. 계약 화면에서 먼저 계약을 등록하세요.',
      columns: [
        { label: '근로자', value: (c) => h('div', {}, h('strong', {}, c.worker_name || '—'),
          c.title && h('div', { class: 'muted small' }, c.title)) },
        !ctx.store && { label: '매장', class: 'nowrap', value: (c) => c.store_name || '—' },
        { label: '계약 기간', class: 'nowrap', value: (c) => `${formatDate(c.start_date)} ~ ${c.end_date ? formatDate(c.end_date) : '정함 없음'}` },
        { label: '계약서 작성', class: 'nowrap', value: (c) => (c.document_template_frozen_at
          ? formatDateTime(c.document_template_frozen_at) : h('span', { class: 'muted' }, '—')) },
        { label: '추가 가능 문서', value: (c) => (Number(c.document_upgrade_count) > 0
          ? h('span', {}, `${c.document_upgrade_count}건 `, h('span', { class: 'muted small' }, (c.document_upgrade_titles || []).join(', ')))
          : h('span', { class: 'muted' }, '없음')) },
        { label: '계약서', class: 'row-actions', value: (c) => h('button', { type: 'button', class: 'small secondary',
          onclick: () => ctx.go('documents', c.id), 'aria-label': `${c.worker_name} 계약서 보기` }, '계약서 보기') },
      ].filter(Boolean),
    }));
}

// ---- one contract's document -------------------------------------------------------------------

function statusPanel(status) {
  const available = status.available || [];
  const history = status.history || [];
  const archived = status.archivedVersions || [];
  return h('div', { class: 'card doc-status', 'aria-label': '계약서 업그레이드 상태' },
    h('h2', {}, '계약서 상태'),
    h('dl', {},
      h('dt', {}, '계약서 작성'), h('dd', {}, status.frozenAt ? formatDateTime(status.frozenAt) : '—'),
      h('dt', {}, '추가 가능 문서'),
      h('dd', { class: 'upgrade-available' }, available.length
        ? h('ul', {}, available.map((d) => h('li', {}, h('strong', {}, d.title), h('div', { class: 'muted small' }, d.description))))
        : '없음')),
    history.length > 0 && h('div', {},
      h('h3', {}, '문서 업그레이드 이력'),
      h('ul', {}, history.map((entry) => h('li', {},
        `${formatDateTime(entry.upgradedAt)} · ${(entry.documents || []).map((d) => d.title || d.id).join(', ') || '문서'} · ${statusText(entry.signatureStatus)}`)))),
    archived.length > 0 && h('div', {},
      h('h3', {}, '서명 요청본'),
      h('ul', {}, archived.map((v) => h('li', {},
        `${formatDateTime(v.createdAt)} · ${statusText(v.status)}`,
        (v.documents || []).length > 0 && ` · 추가문서: ${v.documents.map((d) => d.title).join(', ')}`,
        v.pdfUrl && [' · ', h('a', { href: v.pdfUrl, target: '_blank', rel: 'noopener' }, 'PDF')])))));
}

async function renderContractView(view, ctx, contractId) {
  const box = notice();
  const [template, status] = await Promise.all([
    ctx.api.get(path(contractId, '/template')),
    ctx.api.get(path(contractId, '/document-upgrades')),
  ]);
  const contract = template.contract || {};
  const reset = h('button', { type: 'button', class: 'secondary' }, '기본 양식으로 다시 맞추기');
  reset.addEventListener('click', async () => {
    const yes = await confirmDialog({
      title: '계약서 양식 초기화',
      message: '이 계약서의 양식을 지금의 기본 양식으로 바꿉니다. 이 계약서에서 고친 문구와 추가문서 선택은 사라집니다. 이미 보낸 서명 요청의 문서는 바뀌지 않습니다.',
      confirmText: '초기화',
      danger: true,
    });
    if (!yes) return;
    try {
      await withBusy(reset, () => ctx.api.post('/api/contract-template-reset', { contractId }));
      await ctx.refresh();
    } catch (error) {
      showError(box, error);
    }
  });
  const { element } = renderContractDocument(template);
  fill(view,
    h('div', { class: 'screen-head' },
      h('h1', {}, '계약서 ', h('small', { class: 'muted' }, `${contract.worker_name || ''} · ${contract.title || ''}`)),
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('contracts') }, '계약 목록'),
        h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents', contractId, 'edit') }, '양식 편집'),
        h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('signing', contractId) }, '전자서명'),
        reset,
        h('button', { type: 'button', class: 'primary', onclick: () => window.print() }, '인쇄'))),
    box,
    h('div', { class: 'doc-layout' }, statusPanel(status), element));
}

// ---- editing a template ----------------------------------------------------------------------------

function newSectionId(template) {
  const taken = new Set((template.sections || []).map((s) => s.id));
  let n = 1;
  while (taken.has(`custom-${n}`)) n++;
  return `custom-${n}`;
}

// The editor of one template document: title, sections (title and body), whether each attachable
// document is included, order, added documents; the preview redraws as the owner types.
function templateEditor({ template, contract, intro, saveText, onSave }) {
  const state = withoutContract(structuredClone(template));
  state.sections = Array.isArray(state.sections) ? state.sections : [];
  state.includeOptions = state.includeOptions && typeof state.includeOptions === 'object' ? state.includeOptions : {};
  const box = notice();
  const list = h('div', { class: 'section-list' });
  // It scrolls on its own beside the editor: keyboard users reach it too.
  const preview = h('div', { class: 'preview', role: 'region', tabindex: '0', 'aria-label': '미리보기' });
  let lastBody = null;
  let timer = 0;

  function drawPreview() {
    fill(preview, renderContractDocument(state, { contract }).element);
  }
  function later() {
    clearTimeout(timer);
    timer = setTimeout(drawPreview, 150);
  }

  function sectionEditor(section, index) {
    const optional = isOptionalSection(section);
    const title = h('input', { type: 'text', value: section.title ?? '', 'aria-label': `${index + 1}번 제목` });
    title.addEventListener('input', () => { section.title = title.value; later(); });
    const body = h('textarea', { rows: Math.min(18, Math.max(3, String(section.body ?? '').split('\n').length + 1)),
      'aria-label': `${section.title || index + 1} 본문` });
    body.value = section.body ?? '';
    body.addEventListener('input', () => { section.body = body.value; later(); });
    body.addEventListener('focus', () => { lastBody = body; });
    const card = h('div', { class: `section-editor${optional && !isIncluded(state, section.id) ? ' excluded' : ''}`,
      dataset: { sectionId: section.id || '' } });
    let include = null;
    if (optional && section.id) {
      include = h('input', { type: 'checkbox', checked: isIncluded(state, section.id) });
      include.addEventListener('change', () => {
        state.includeOptions[section.id] = include.checked;
        card.classList.toggle('excluded', !include.checked);
        drawPreview();
      });
    }
    const move = (step) => {
      const to = index + step;
      if (to < 0 || to >= state.sections.length) return;
      [state.sections[index], state.sections[to]] = [state.sections[to], state.sections[index]];
      drawSections();
    };
    const remove = async () => {
      const yes = await confirmDialog({ title: '항목 삭제', message: `‘${section.title || '제목 없음'}’ 항목을 양식에서 뺄까요?`,
        confirmText: '삭제', danger: true });
      if (!yes) return;
      state.sections.splice(index, 1);
      if (section.id) delete state.includeOptions[section.id];
      drawSections();
    };
    fill(card,
      h('header', {}, h('span', { class: 'muted small' }, `${index + 1}.`), title),
      body,
      h('div', { class: 'section-tools' },
        include && h('label', { class: 'field-check' }, include, h('span', {}, ' 이 계약서에 포함 (추가문서)')),
        h('span', { style: { flex: '1' } }),
        h('button', { type: 'button', class: 'small secondary', onclick: () => move(-1), 'aria-label': '위로' }, '↑'),
        h('button', { type: 'button', class: 'small secondary', onclick: () => move(1), 'aria-label': '아래로' }, '↓'),
        h('button', { type: 'button', class: 'small danger-outline', onclick: remove }, '삭제')));
    return card;
  }

  function drawSections() {
    fill(list, state.sections.map((s, i) => (s && typeof s === 'object' ? sectionEditor(s, i) : null)));
    drawPreview();
  }

  const docTitle = h('input', { type: 'text', value: state.title ?? '', 'aria-label': '문서 제목' });
  docTitle.addEventListener('input', () => { state.title = docTitle.value; later(); });

  const addDocument = h('button', { type: 'button', class: 'secondary' }, '추가문서 넣기');
  addDocument.addEventListener('click', () => {
    const id = newSectionId(state);
    state.sections.push({ id, title: '새 추가문서', body: '', optional: true });
    state.includeOptions[id] = true;
    drawSections();
  });

  const save = h('button', { type: 'button', class: 'primary' }, saveText);
  save.addEventListener('click', async () => {
    clearNotice(box);
    try {
      await withBusy(save, () => onSave(structuredClone(state)));
      showNotice(box, 'success', '저장했습니다.');
    } catch (error) {
      showError(box, error);
    }
  });

  // Placeholders go where the cursor was in the body last edited.
  const placeholders = h('div', { class: 'placeholder-list', 'aria-label': '자동 입력 항목' },
    PLACEHOLDERS.map(([name, meaning]) => h('button', { type: 'button', class: 'small secondary', title: meaning,
      onclick: () => {
        if (!lastBody) return;
        const at = lastBody.selectionStart ?? lastBody.value.length;
        lastBody.setRangeText(`{${name}}`, at, lastBody.selectionEnd ?? at, 'end');
        lastBody.dispatchEvent(new Event('input'));
        lastBody.focus();
      } }, `{${name}}`)));

  drawSections();
  return h('div', {},
    intro && h('p', { class: 'muted' }, intro),
    box,
    h('div', { class: 'template-editor' },
      h('div', {},
        h('div', { class: 'field' }, h('label', {}, '문서 제목'), docTitle),
        h('details', {}, h('summary', {}, '자동 입력 항목 (본문에서 누르면 넣어집니다)'), placeholders),
        list,
        h('div', { class: 'actions' }, addDocument, save)),
      preview));
}

async function renderContractEditor(view, ctx, contractId) {
  const template = await ctx.api.get(path(contractId, '/template'));
  const contract = template.contract || {};
  fill(view,
    h('div', { class: 'screen-head' },
      h('h1', {}, '계약서 양식 편집 ', h('small', { class: 'muted' }, contract.worker_name || '')),
      h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents', contractId) }, '계약서로 돌아가기')),
    templateEditor({
      template,
      contract,
      intro: '이 계약서 한 건의 양식만 바뀝니다. 이미 보낸 서명 요청의 문서는 그대로입니다.',
      saveText: '이 계약서 양식 저장',
      onSave: (tmpl) => ctx.api.put(`/api/contract-templates/${encodeURIComponent(contractId)}`, { template: tmpl }),
    }));
}

async function renderDefaultEditor(view, ctx) {
  const template = await ctx.api.get('/api/contract-template-default', { storeId: ctx.storeId });
  fill(view,
    h('div', { class: 'screen-head' },
      h('h1', {}, '기본 계약서 양식'),
      h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents') }, '목록')),
    templateEditor({
      template,
      contract: template.contract || {},
      intro: '새로 만드는 계약서가 이 양식으로 시작합니다. 미리보기는 예시 계약(선택한 매장의 첫 근로자)으로 채워집니다. 이미 만든 계약서는 바뀌지 않습니다.',
      saveText: '기본 양식 저장',
      onSave: (tmpl) => ctx.api.post('/api/contract-template-default', { template: tmpl }),
    }));
}

export default {
  id: 'documents',
  title: '계약서',
  nav: false, // one menu item: contract documents open from the contracts screen

  async render(view, ctx) {
    ensureStylesheet('documents');
    const [first, second] = ctx.params;
    if (first === 'default') return renderDefaultEditor(view, ctx);
    if (first && second === 'edit') return renderContractEditor(view, ctx, first);
    if (first) return renderContractView(view, ctx, first);
    return renderList(view, ctx);
  },
};
