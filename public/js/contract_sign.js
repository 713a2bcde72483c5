// The worker's contract signing page (sign.html?token=…): the whole contract as it was sent,
// one signature per signature spot drawn on a pad, the typed name, then the signed PDF and the
// final confirmation. With print=1 the page is the print layout of the signed contract: the
// document on A4 with every signature in place and a last page of evidence, nothing else.
import { h, fill } from './ui.js';
import { renderContractDocument } from './contract_document.js';
import {
  token, printMode, call, tokenPath, when, signatureSheet, frame, message, stop, nameField, evidencePage, download,
} from './signing_page.js';

const api = (rest = '') => tokenPath('/api/signing', rest);
const CONTEXT_LIMIT = 500;

function contextOf(target) {
  const text = [target.sectionTitle, target.context].filter(Boolean).join(' · ');
  return text.length > CONTEXT_LIMIT ? text.slice(0, CONTEXT_LIMIT) : text;
}

function documentOf(contract, images) {
  const shown = { ...contract, signatureTargetData: images || contract.signatureTargetData || {} };
  return renderContractDocument(contract.template || {}, { contract: shown });
}

function summary(signing) {
  const c = signing.contract;
  return h('div', { class: 'card sign-card sign-summary' },
    h('h1', {}, c.title || '근로계약서'),
    h('dl', { class: 'sign-facts' },
      h('dt', {}, '사업장'), h('dd', {}, c.store_name || '—'),
      h('dt', {}, '근로자'), h('dd', {}, c.worker_name || '—'),
      h('dt', {}, '서명 기한'), h('dd', {}, when(signing.expiresAt))));
}

// ---- print layout ------------------------------------------------------------------------------

function renderPrint(signing) {
  document.documentElement.classList.add('print-mode');
  document.body.classList.add('print-mode');
  const c = signing.contract;
  document.title = `근로계약서 - ${c.worker_name || ''}`;
  const worker = signing.evidence?.worker || {};
  const owner = signing.evidence?.owner || {};
  const { element } = documentOf(c);
  const rows = [
    { role: '근로자', name: worker.signerName || c.signatureSignerName, userAgent: worker.userAgent,
      remoteAddr: worker.remoteAddr, contentHash: worker.contentHash,
      times: [['서명 제출', worker.submittedAt], ['서명 완료', worker.signedAt || signing.signedAt], ['계약서 수령', worker.documentReceivedAt]] },
    { role: '사용자', name: owner.signerName || c.ownerSignatureSignerName, userAgent: owner.userAgent,
      remoteAddr: owner.remoteAddr, contentHash: owner.contentHash, times: [['서명', owner.signedAt || c.ownerSignatureSignedAt]] },
  ];
  const facts = h('dl', { class: 'evidence-facts' },
    h('dt', {}, '서명 요청'), h('dd', {}, signing.requestId),
    h('dt', {}, '계약서 발송'), h('dd', {}, when(c.documentSnapshotAt)),
    h('dt', {}, '서명란'), h('dd', {}, `${Object.keys(c.signatureTargetData || {}).length}곳`));
  const page = evidencePage(rows,
    '문서 해시는 서명 당시 보낸 계약서 내용(근로자 서명 이미지 제외)을 정해진 JSON 형식으로 적은 글의 SHA-256 값입니다.');
  page.insertBefore(facts, page.children[1]);
  fill(document.getElementById('app'), h('div', { class: 'print-sheet' }, element, page));
  document.body.dataset.ready = '1';
}

// ---- signing -----------------------------------------------------------------------------------

function renderSigning(main, signing, earlier = {}) {
  const c = signing.contract;
  const images = { ...earlier };
  const box = h('div', {});
  const holder = h('div', { class: 'sign-document' });
  const progress = h('span', { class: 'sign-progress' });
  const next = h('button', { type: 'button', class: 'secondary' }, '다음 서명란');
  const { element: nameEl, input: name } = nameField('근로자 성명', c.worker_name, '계약서에 적힌 본인 이름을 입력하세요.');
  const submit = h('button', { type: 'button', class: 'primary sign-submit' }, '서명 제출');
  let targets = [];

  function draw() {
    const rendered = documentOf(c, images);
    targets = rendered.targets;
    fill(holder, rendered.element);
    for (const spot of holder.querySelectorAll('.signature-worker[data-target]')) {
      const target = targets.find((t) => t.id === spot.dataset.target);
      spot.setAttribute('role', 'button');
      spot.setAttribute('tabindex', '0');
      spot.setAttribute('aria-label', `${target.id.replace('sign-', '서명 ')} ${images[target.id] ? '다시 서명하기' : '서명하기'}`);
      spot.classList.toggle('signed', Boolean(images[target.id]));
      spot.addEventListener('click', () => sign(target));
      spot.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); sign(target); } });
    }
    const done = targets.filter((t) => images[t.id]).length;
    progress.textContent = targets.length ? `서명 ${done} / ${targets.length}` : '서명란이 없습니다';
    next.hidden = done === targets.length;
    submit.disabled = !targets.length || done < targets.length;
  }

  async function sign(target) {
    const index = targets.indexOf(target) + 1;
    const image = await signatureSheet({ title: `서명란 ${index} / ${targets.length}`, description: contextOf(target) });
    if (!image) return;
    images[target.id] = image;
    draw();
    const following = targets.find((t) => !images[t.id]);
    holder.querySelector(`[data-target="${following ? following.id : target.id}"]`)?.scrollIntoView({ block: 'center' });
  }

  next.addEventListener('click', () => {
    const target = targets.find((t) => !images[t.id]);
    if (!target) return;
    holder.querySelector(`[data-target="${target.id}"]`)?.scrollIntoView({ block: 'center' });
    sign(target);
  });

  submit.addEventListener('click', async () => {
    fill(box);
    if (!name.value.trim()) {
      fill(box, message('error', '근로자 성명을 입력하세요.'));
      name.focus();
      return;
    }
    submit.disabled = true;
    try {
      const result = await call('POST', api(), {
        signerName: name.value,
        requiredTargets: targets.map((t) => t.id),
        signatures: Object.fromEntries(targets.map((t) => [t.id, images[t.id]])),
        targetContexts: Object.fromEntries(targets.map((t) => [t.id, contextOf(t)])),
      });
      await load(result.filename);
    } catch (error) {
      fill(box, message('error', error.message));
      submit.disabled = false;
    }
  });

  fill(main,
    summary(signing),
    h('p', { class: 'sign-intro' }, '계약서를 끝까지 읽고, 점선으로 표시된 서명란을 하나씩 눌러 서명하세요. 서명한 칸을 다시 누르면 고쳐 그릴 수 있습니다.'),
    holder,
    h('div', { class: 'card sign-card sign-finish' }, nameEl, box, h('div', { class: 'actions' }, submit)),
    h('div', { class: 'sign-bar' }, progress, next));
  draw();
}

// ---- after the signatures ------------------------------------------------------------------------

function renderAfter(main, signing, filename) {
  const c = signing.contract;
  const signed = signing.status === 'signed';
  const box = h('div', {});
  const name = filename || `Tolva-근로계약서-${c.worker_name || '근로자'}.pdf`;
  const get = h('button', { type: 'button', class: signed ? 'primary' : 'primary sign-download' }, 'PDF 내려받기');
  const complete = h('button', { type: 'button', class: 'primary sign-complete' }, '서명 완료하기');
  const redo = h('button', { type: 'button', class: 'secondary' }, '서명 다시 하기');
  complete.disabled = !signing.pdfDownloadedAt;

  get.addEventListener('click', async () => {
    fill(box, message('info', 'PDF를 만들고 있습니다. 잠시 기다려 주세요…'));
    get.disabled = true;
    try {
      await download(api('/pdf'), name);
      const fresh = await call('GET', api());
      fill(box, message('success', 'PDF를 내려받았습니다. 파일을 확인한 뒤 서명 완료를 누르세요.'));
      signing.pdfDownloadedAt = fresh.pdfDownloadedAt;
      complete.disabled = !fresh.pdfDownloadedAt;
    } catch (error) {
      fill(box, message('error', error.message));
    }
    get.disabled = false;
  });

  complete.addEventListener('click', async () => {
    complete.disabled = true;
    try {
      await call('POST', api('/complete'), {});
      await load();
    } catch (error) {
      fill(box, message('error', error.message));
      complete.disabled = false;
    }
  });

  redo.addEventListener('click', () => renderSigning(main, { ...data, status: 'pending' }, { ...c.signatureTargetData }));

  const steps = signed
    ? h('div', { class: 'card sign-card sign-done' },
      message('success', `서명이 완료되었습니다. (${when(signing.signedAt)})`),
      h('p', {}, '서명된 계약서는 언제든 다시 내려받을 수 있습니다.'), box, h('div', { class: 'actions' }, get))
    : h('div', { class: 'card sign-card sign-steps' },
      h('h2', {}, '마지막 단계'),
      h('ol', {}, h('li', {}, '서명된 계약서 PDF를 내려받아 보관하세요.'), h('li', {}, '내려받은 뒤 ‘서명 완료하기’를 누르면 끝납니다.')),
      box, h('div', { class: 'actions' }, redo, get, complete));
  fill(main, summary(signing), steps, h('div', { class: 'sign-document' }, documentOf(c).element));
  window.scrollTo(0, 0);
}

// ---- start -------------------------------------------------------------------------------------

let main = null;

async function load(filename) {
  const signing = await call('GET', api());
  if (printMode) return renderPrint(signing);
  if (signing.status === 'signed' || signing.status === 'awaiting_pdf') return renderAfter(main, signing, filename);
  if (signing.status === 'superseded') {
    return stop(main, '이 서명 요청은 새 서명 요청으로 바뀌어 더 이상 서명할 수 없습니다. 사장님께 받은 최신 링크를 여세요.');
  }
  if (signing.expired) return stop(main, '서명 요청의 유효기간이 지났습니다. 사장님께 새 서명 링크를 받아 주세요.');
  return renderSigning(main, signing);
}

async function start() {
  window.tolvaStarted = true;
  main = printMode ? null : frame('근로계약서 전자서명');
  if (!token) return stop(main || frame('근로계약서 전자서명'), '서명 링크가 올바르지 않습니다. 받은 링크를 다시 열어 주세요.');
  try {
    await load();
  } catch (error) {
    if (printMode) {
      fill(document.getElementById('app'), h('p', {}, error.message));
      document.body.dataset.ready = '1';
    } else {
      stop(main, error.message);
    }
  }
}

start();
