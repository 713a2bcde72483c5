// The printable wage statement (임금명세서) of one payslip: the document as the worker will
// receive it, from the month's confirmed statement (the default once the month has ended) or,
// as an explicit estimate (예상), from the payslip's plan, with its pay date; the browser's print
// puts it on one A4 sheet, and "근로자에게 교부" hands it to the worker's page after the owner
// confirms the figures shown.
// Route: #/wage-statement/{payslipId}[?source=payslip|confirmed&payDate=YYYY-MM-DD].
import { h, fill, notice, showNotice, showError, withBusy, formatDateTime, confirmDialog, formatWon } from '../ui.js';
import { ensurePayslipStyles, wageStatementDocument, monthTitle } from '../wage_statement_doc.js';

export default {
  id: 'wage-statement',
  title: '임금명세서',
  nav: false,
  async render(view, ctx) {
    ensurePayslipStyles();
    const id = ctx.params[0] || '';
    // No choice in the address: the server takes the confirmed statement for a past month.
    const chosen = ['confirmed', 'payslip'].includes(ctx.query.source) ? ctx.query.source : '';
    const payDate = /^\d{4}-\d{2}-\d{2}$/.test(ctx.query.payDate || '') ? ctx.query.payDate : '';
    const message = notice();
    const data = await ctx.api.get(`/api/payslips/${encodeURIComponent(id)}/wage-statement`,
      { ...(chosen ? { source: chosen } : {}), payDate });
    const s = data.statement;
    const source = s.source;
    const issued = data.issued || {};
    const sameAsIssued = (copy) => Boolean(copy.issuedAt) && copy.grossPay === s.grossPay && copy.deductions === s.deductions
      && copy.source === s.source && copy.payDate === s.payDate;
    // The document names its issue only when it is what the worker holds.
    if (sameAsIssued(issued)) s.issuedAt = issued.issuedAt;
    document.title = `임금명세서 ${s.workerName} ${monthTitle(s.month)} - Tolva`;

    const reopen = (values) => {
      const query = new URLSearchParams({ source, ...(payDate ? { payDate } : {}), ...values, store: ctx.storeId });
      for (const [key, value] of [...query.entries()]) if (!value) query.delete(key);
      location.hash = `#/wage-statement/${encodeURIComponent(id)}?${query}`;
    };
    const sourceSelect = h('select', { name: 'source', 'aria-label': '명세서 기준' },
      h('option', { value: 'confirmed' }, '확정 급여명세서(실제 근무)'),
      h('option', { value: 'payslip' }, '예상 급여명세서(근무예정표 기준)'));
    sourceSelect.value = source;
    sourceSelect.addEventListener('change', () => reopen({ source: sourceSelect.value }));
    const dateInput = h('input', { type: 'date', name: 'payDate', value: s.payDate || '', 'aria-label': '지급일' });
    dateInput.addEventListener('change', () => reopen({ payDate: dateInput.value }));
    const print = h('button', { type: 'button', class: 'secondary', onclick: () => window.print() }, '인쇄');
    const issue = h('button', { type: 'button', class: 'primary' }, issued.issuedAt ? '다시 교부' : '근로자에게 교부');
    const issuedLine = h('p', { class: 'wage-issued', role: 'status' });
    const showIssued = (copy) => {
      if (!copy.issuedAt) {
        fill(issuedLine, h('span', { class: 'badge badge-muted' }, '교부 전'), ' 교부하기 전에는 근로자에게 보이지 않습니다.');
        return;
      }
      const same = sameAsIssued(copy);
      fill(issuedLine, h('span', { class: `badge ${same ? 'badge-ok' : 'badge-warn'}` }, same ? '교부함' : '교부한 내용과 다름'),
        ` ${formatDateTime(copy.issuedAt)}에 교부${same ? '했습니다.' : '한 명세서와 지금 계산이 다릅니다. 다시 교부하면 근로자에게 새 금액이 보입니다.'}`);
    };
    showIssued(issued);
    issue.addEventListener('click', () => withBusy(issue, async () => {
      const yes = await confirmDialog({ title: '임금명세서 교부',
        confirmText: '교부',
        message: `${s.workerName}님에게 ${monthTitle(s.month)} 임금명세서를 교부할까요? 근로자는 지금 화면에 보이는 명세서(${s.sourceLabel}, 실지급액 ${formatWon(s.netPay)})를 받습니다.` });
      if (!yes) return;
      try {
        const copy = await ctx.api.post(`/api/payslips/${encodeURIComponent(id)}/issue`, { source, payDate: dateInput.value || '' });
        Object.assign(s, { issuedAt: copy.issuedAt, payDate: copy.payDate });
        showIssued(copy);
        doc.replaceWith(doc = wageStatementDocument(s));
        issue.textContent = '다시 교부';
        showNotice(message, 'success', `${s.workerName}님에게 ${monthTitle(s.month)} 임금명세서를 교부했습니다.`);
      } catch (error) {
        showError(message, error);
      }
    }));

    let doc = wageStatementDocument(s);
    fill(view,
      h('div', { class: 'screen-head no-print' }, h('h1', {}, '임금명세서', h('small', { class: 'muted' }, ` ${s.workerName} · ${monthTitle(s.month)}`))),
      h('div', { class: 'wage-toolbar' },
        h('a', { class: 'button-link', href: `#/payslips?month=${s.month}&store=${encodeURIComponent(ctx.storeId)}` }, '급여명세서 목록'),
        h('label', { class: 'inline-label' }, h('span', {}, '기준'), sourceSelect),
        h('label', { class: 'inline-label' }, h('span', {}, '지급일'), dateInput),
        print, issue),
      issuedLine,
      s.estimate ? h('p', { class: 'field-warning no-print wage-estimate' },
        '예상 명세서입니다. 근무예정표로 계산한 금액이라 실제 근무와 다를 수 있습니다.') : null,
      (s.warnings || []).length ? h('ul', { class: 'pay-warnings field-warning no-print' },
        s.warnings.map((w) => h('li', {}, w))) : null,
      h('div', { class: 'no-print' }, message),
      doc);
  },
};
