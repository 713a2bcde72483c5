// The wage statement (임금명세서) as a document: who, which month, when paid, every pay component
// with its amount and how it was calculated, every deduction, the net amount, the days and hours
// worked and the day-by-day lines. The owner's printable A4 page and the worker's phone show the
// same document; the print rules in css/payslips.css lay it out on one A4 sheet.
//   wageStatementDocument(statement)  the <article class="wage-doc"> of a statement object
//   ensurePayslipStyles()             loads css/payslips.css once
import { h, formatWon, formatDate, formatDateTime, formatNumber, ensureStylesheet } from './ui.js';
import { formatBusinessNo } from './checks.js';

export const ensurePayslipStyles = () => ensureStylesheet('payslips');

// "2025-06" -> "2025년 6월"
export function monthTitle(month) {
  const [y, m] = String(month || '').split('-');
  return y && m ? `${y}년 ${Number(m)}월` : String(month || '');
}

// Hours as the formulas write them, hours and minutes: 94.5 → "94시간 30분".
const hoursText = (value) => {
  const minutes = Math.round(Number(value || 0) * 60);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (!rest) return `${formatNumber(hours) || '0'}시간`;
  return hours ? `${formatNumber(hours)}시간 ${rest}분` : `${rest}분`;
};

function amountRows(lines, emptyText) {
  if (!lines.length) return [h('tr', { class: 'empty' }, h('td', { colspan: 3 }, emptyText))];
  return lines.map((line) => h('tr', {},
    h('th', { scope: 'row' }, line.name),
    h('td', { class: 'formula' }, line.formula),
    h('td', { class: 'num' }, formatWon(line.amount))));
}

export function wageStatementDocument(s) {
  const hours = s.hours || {};
  const days = s.days || [];
  return h('article', { class: 'wage-doc', dataset: { month: s.month, worker: s.workerName } },
    h('header', { class: 'wage-head' },
      h('h2', { class: 'wage-title' }, '임금명세서'), // the page around it holds the h1
      h('p', { class: 'wage-month' }, `${monthTitle(s.month)}분`, h('span', { class: 'muted' }, ` · ${s.sourceLabel || ''}`))),
    h('dl', { class: 'wage-facts' },
      h('div', {}, h('dt', {}, '성명'), h('dd', { class: 'wage-name' }, s.workerName || '')),
      h('div', {}, h('dt', {}, '사업장'), h('dd', {}, s.storeName || '')),
      s.job ? h('div', {}, h('dt', {}, '업무'), h('dd', {}, s.job)) : null,
      h('div', {}, h('dt', {}, '임금 산정기간'), h('dd', {}, `${formatDate(s.periodStart)} ~ ${formatDate(s.periodEnd)}`)),
      h('div', {}, h('dt', {}, '지급일'), h('dd', { class: 'wage-paydate' }, s.payDate ? formatDate(s.payDate) : (s.payDateText || ''))),
      h('div', {}, h('dt', {}, '근로일수'), h('dd', {}, `${hours.workDays || 0}일`)),
      h('div', {}, h('dt', {}, '총 근로시간'), h('dd', {}, hoursText(hours.workHours))),
      h('div', {}, h('dt', {}, '연장·야간·휴일'), h('dd', {},
        `${hoursText(hours.overtimeHours)} · ${hoursText(hours.nightHours)} · ${hoursText(hours.holidayHours)}`))),
    h('section', { class: 'wage-block' },
      h('h2', {}, '지급 내역'),
      h('table', { class: 'wage-table earnings' },
        h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, '항목'), h('th', { scope: 'col' }, '계산방법'), h('th', { scope: 'col', class: 'num' }, '금액'))),
        h('tbody', {}, amountRows(s.earnings || [], '지급 항목이 없습니다.')),
        h('tfoot', {}, h('tr', {}, h('th', { scope: 'row', colspan: 2 }, '임금 총액'), h('td', { class: 'num wage-gross' }, formatWon(s.grossPay)))))),
    h('section', { class: 'wage-block' },
      h('h2', {}, '공제 내역'),
      h('table', { class: 'wage-table deductions' },
        h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, '항목'), h('th', { scope: 'col' }, '계산방법'), h('th', { scope: 'col', class: 'num' }, '금액'))),
        h('tbody', {}, amountRows(s.deductionLines || [], '공제 없음')),
        h('tfoot', {}, h('tr', {}, h('th', { scope: 'row', colspan: 2 }, '공제 총액'), h('td', { class: 'num' }, formatWon(s.deductions)))))),
    h('p', { class: 'wage-net' }, h('span', {}, '실지급액'), h('b', {}, formatWon(s.netPay))),
    days.length ? h('details', { class: 'wage-days', open: true },
      h('summary', {}, `근무 내역 ${days.length}건`),
      h('ul', {}, days.map((d) => h('li', { class: d.kind === 'weekly' ? 'weekly' : '' },
        h('span', {}, formatDate(d.date).slice(5)),
        h('span', {}, d.kind === 'weekly' ? '주휴수당' : `${d.time}${d.breakMinutes ? ` (휴게 ${d.breakMinutes}분)` : ''}`),
        h('b', {}, formatWon(d.amount)))))) : null,
    h('footer', { class: 'wage-foot' },
      h('span', {}, [s.storeName, s.ownerName && `대표 ${s.ownerName}`, s.businessNo && `사업자등록번호 ${formatBusinessNo(s.businessNo)}`].filter(Boolean).join(' · ')),
      s.issuedAt ? h('span', { class: 'muted' }, `교부 ${formatDateTime(s.issuedAt)}`) : h('span', { class: 'muted' }, '교부 전 미리보기')));
}
