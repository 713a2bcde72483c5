// 내 근로계약서 on the worker's phone: every contract this worker signed, with the changes of terms
// they confirmed, and the signed contract as a PDF to open or keep. The employer must hand the
// signed contract over; this keeps it within reach after the signing link has run out. It sits
// beside the wage statements, added whenever the hours page is drawn (js/worker_hours.js).
//   mountWorkerContracts(root)  watches `root`, the worker page's container
import { api, fetchFile } from './api.js';
import { h, fill, notice, showError, showNotice, withBusy, formatDate, formatDateTime } from './ui.js';
import { ensurePayslipStyles } from './wage_statement_doc.js';

const STATUS = {
  awaiting_pdf: '서명 완료 · 계약서 PDF를 받아 두세요',
  signed: '서명 완료',
};

// The PDF is made on request by the server's browser, which takes a few seconds.
async function fetchPdf(contractId) {
  const response = await fetchFile(`/api/my-contracts/${encodeURIComponent(contractId)}/pdf`,
    { refused: '계약서 PDF를 받지 못했습니다.' });
  return response.blob();
}

function period(c) {
  return `${formatDate(c.startDate)} ~ ${c.endDate ? formatDate(c.endDate) : '기간의 정함 없음'}`;
}

function contractCard(c) {
  const message = notice();
  const links = h('div', { class: 'pdf-links' });
  const title = `${c.title || '근로계약'} · ${c.storeName}`;
  const button = h('button', { type: 'button', class: 'secondary' }, '계약서 PDF 받기');
  button.addEventListener('click', () => withBusy(button, async () => {
    try {
      const url = URL.createObjectURL(await fetchPdf(c.id));
      const name = `근로계약서-${c.storeName}-${c.startDate || ''}.pdf`;
      fill(links,
        h('a', { class: 'button-link', href: url, target: '_blank', rel: 'noopener' }, 'PDF 열기'),
        h('a', { class: 'button-link primary', href: url, download: name }, 'PDF 내려받기'));
      button.hidden = true;
      showNotice(message, 'success', '계약서 PDF가 준비되었습니다.');
    } catch (error) {
      showError(message, error);
    }
  }));
  return h('li', { class: 'card my-contract', dataset: { contract: c.id } },
    h('h3', {}, title),
    h('p', { class: 'small' }, period(c)),
    h('p', { class: 'small muted' }, `${STATUS[c.status] || '서명 완료'}${c.signedAt ? ` · ${formatDateTime(c.signedAt)}` : ''}`),
    c.revisions.length > 0 && h('div', { class: 'my-revisions' },
      h('h4', {}, '확인 서명한 계약 변경'),
      h('ul', {}, c.revisions.map((r) => h('li', {},
        h('strong', {}, `${formatDate(r.effectiveDate)}부터`),
        ` ${r.changes.map((d) => `${d.label} ${d.before} → ${d.after}`).join(', ')}`,
        r.changeReason && h('span', { class: 'muted' }, ` (${r.changeReason})`),
        r.signedAt && h('div', { class: 'small muted' }, `확인 서명 ${formatDateTime(r.signedAt)}`))))),
    h('div', { class: 'my-contract-actions' }, button, links),
    message);
}

export async function renderWorkerContracts(section) {
  ensurePayslipStyles();
  const message = notice();
  const content = h('div', {});
  fill(section, h('h2', { id: 'my-contracts-title' }, '내 근로계약서'), message, content);
  let contracts = [];
  try {
    contracts = (await api.get('/api/my-contracts')).contracts;
  } catch (error) {
    if (error.status !== 401) showError(message, error);
    return;
  }
  fill(content, contracts.length
    ? h('ul', { class: 'my-contract-list' }, contracts.map(contractCard))
    : h('p', { class: 'notice notice-info' }, '아직 서명한 근로계약서가 없습니다. 서명하면 여기에서 언제든 다시 볼 수 있습니다.'));
}

export function mountWorkerContracts(root) {
  const attach = () => {
    const page = root.querySelector('main.worker-page');
    if (!page || page.querySelector('.worker-contracts')) return;
    const section = h('section', { class: 'worker-contracts', 'aria-labelledby': 'my-contracts-title' });
    const wages = page.querySelector('.worker-wage');
    if (wages) wages.before(section);
    else page.append(section);
    renderWorkerContracts(section);
  };
  new MutationObserver(attach).observe(root, { childList: true });
  attach();
}
