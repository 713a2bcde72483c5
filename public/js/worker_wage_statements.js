// 내 급여명세서 on the worker's phone: the wage statements the owner issued to this worker, newest
// month first across every store, one tap to open a statement with every amount and how it was
// calculated, and back to the list. It sits under the worker's hours: whenever the hours page is
// drawn for a logged-in worker (js/worker_hours.js), this section is added to it.
//   mountWorkerWageStatements(root)  watches `root`, the worker page's container
//   renderWorkerWageStatements(el)   fills `el` with the list for the logged-in worker
import { api } from './api.js';
import { h, fill, notice, showError, formatWon, formatDate } from './ui.js';
import { ensurePayslipStyles, wageStatementDocument, monthTitle } from './wage_statement_doc.js';

export async function renderWorkerWageStatements(section) {
  ensurePayslipStyles();
  const message = notice();
  const content = h('div', {});
  fill(section, h('h2', { id: 'my-wage-title' }, '내 급여명세서'), message, content);
  let statements = [];
  try {
    statements = await api.get('/api/my-wage-statements');
  } catch (error) {
    if (error.status !== 401) showError(message, error);
    return;
  }
  const showList = () => {
    fill(content, statements.length
      ? h('ul', { class: 'wage-list' }, statements.map((s, i) => h('li', {},
        h('button', { type: 'button', class: 'wage-open', dataset: { month: s.month }, onclick: () => open(i) },
          h('b', {}, `${monthTitle(s.month)} 임금명세서`),
          h('span', { class: 'net' }, formatWon(s.netPay)),
          h('span', { class: 'small muted' }, `${s.storeName} · 지급일 ${s.payDate ? formatDate(s.payDate) : s.payDateText}`)))))
      : h('p', { class: 'notice notice-info' }, '아직 받은 급여명세서가 없습니다. 사장님이 교부하면 여기에 보입니다.'));
  };
  const open = (index) => {
    fill(content,
      h('button', { type: 'button', class: 'secondary wage-back', onclick: () => { showList(); section.scrollIntoView(); } }, '← 목록으로'),
      wageStatementDocument(statements[index]));
    section.scrollIntoView();
  };
  showList();
}

export function mountWorkerWageStatements(root) {
  const attach = () => {
    const page = root.querySelector('main.worker-page');
    if (!page || page.querySelector('.worker-wage')) return;
    const section = h('section', { class: 'worker-wage', 'aria-labelledby': 'my-wage-title' });
    page.append(section);
    renderWorkerWageStatements(section);
  };
  new MutationObserver(attach).observe(root, { childList: true });
  attach();
}
