// The records a labour inspector asks for, per store: the register of workers (근로자명부) and
// the wage ledger (임금대장) of a month from the confirmed statements, each printable on A4
// (the ledger in landscape) and downloadable as .xlsx and CSV; the ledger's .xlsx takes a range
// of months, one sheet each. Route: #/records[?view=register|ledger&month=YYYY-MM].
import { h, fill, notice, showError, showNotice, withBusy, dataTable, formatWon, formatDate } from '../ui.js';
import { downloadFile } from '../download.js';
import { ensureSeveranceStyles } from '../severance_panel.js';
import { currentMonth } from './attendance.js';

const cell = (label, cls, content) => h('td', { class: cls, 'data-label': label }, content);
const hours = (value) => Number(value || 0).toLocaleString('ko-KR', { maximumFractionDigits: 2 });

function storeLine(store) {
  return h('p', { class: 'records-store' }, `사업장 ${store.storeName} · 대표자 ${store.ownerName || '-'} · 사업자등록번호 ${store.businessNo || '-'}`,
    store.address ? ` · ${store.address}` : '');
}

function registerDocument(reg) {
  return h('article', { class: 'records-doc register-doc', 'aria-label': '근로자명부' },
    h('h2', {}, '근로자명부'),
    storeLine(reg.store),
    dataTable({
      rows: reg.workers,
      empty: '이 매장에서 일한 근로자가 없습니다.',
      columns: [
        { label: '성명', value: (w) => h('strong', {}, w.name) },
        { label: '생년월일', class: 'nowrap', value: (w) => (w.birthDate ? formatDate(w.birthDate) : '—') },
        { label: '주소', value: (w) => w.address || '—' },
        { label: '종사 업무', value: (w) => w.job || '—' },
        { label: '고용일', class: 'nowrap', value: (w) => (w.hireDate ? formatDate(w.hireDate) : '—') },
        { label: '근로계약기간', value: (w) => w.periodsText || '—' },
        { label: '퇴직일', class: 'nowrap', value: (w) => (w.retirementDate ? formatDate(w.retirementDate) : '—') },
        { label: '퇴직 사유', value: (w) => w.retirementReason || '—' },
        { label: '이력', value: (w) => w.careerNote || '—' },
      ],
    }));
}

function ledgerDocument(ledger) {
  const kinds = ledger.payKinds;
  return h('article', { class: 'records-doc ledger-doc', 'aria-label': '임금대장' },
    h('h2', {}, `임금대장 ${ledger.month.replace('-', '년 ')}월`),
    storeLine(ledger.store),
    h('p', { class: 'muted small no-print-note' }, '확정 급여명세서 기준입니다. 확정되지 않은 근무는 들어 있지 않습니다.'),
    // The ledger is wider than a counter PC's screen: its scrolling box is reached by keyboard.
    h('div', { class: 'table-wrap', role: 'region', tabindex: '0', 'aria-label': '임금대장 표' }, h('table', { class: 'data ledger-table' },
      h('thead', {}, h('tr', {},
        ['성명', '생년월일', '고용일', '종사 업무', '임금 계산기초', '근로일수', '근로시간', '연장', '야간', '휴일',
          ...kinds.map((k) => k.label), '임금 총액', '공제액', '실지급액'].map((label) => h('th', { scope: 'col' }, label)))),
      h('tbody', {}, ledger.rows.length ? ledger.rows.map((r) => h('tr', {},
        h('th', { scope: 'row' }, r.name),
        cell('생년월일', 'nowrap', r.birthDate ? formatDate(r.birthDate) : '—'),
        cell('고용일', 'nowrap', r.hireDate ? formatDate(r.hireDate) : '—'),
        cell('종사 업무', '', r.job || '—'),
        cell('임금 계산기초', 'small wage-basis', r.wageBasis),
        cell('근로일수', 'num', `${r.workDays}일`),
        cell('근로시간', 'num', hours(r.workHours)),
        cell('연장', 'num', hours(r.overtimeHours)),
        cell('야간', 'num', hours(r.nightHours)),
        cell('휴일', 'num', hours(r.holidayHours)),
        ...kinds.map((k) => cell(k.label, 'num', formatWon(r.pays[k.key]))),
        cell('임금 총액', 'num', h('strong', {}, formatWon(r.grossPay))),
        cell('공제액', 'num', formatWon(r.deductions)),
        cell('실지급액', 'num', h('strong', {}, formatWon(r.netPay)))))
        : h('tr', { class: 'empty' }, h('td', { colspan: String(13 + kinds.length) }, '이 달의 확정 급여명세서가 없습니다.'))),
      ledger.rows.length ? h('tfoot', {}, h('tr', {},
        h('th', { scope: 'row', colspan: '10' }, '합계'),
        ...kinds.map((k) => cell(k.label, 'num', formatWon(ledger.totals.pays[k.key]))),
        cell('임금 총액', 'num', formatWon(ledger.totals.grossPay)),
        cell('공제액', 'num', formatWon(ledger.totals.deductions)),
        cell('실지급액', 'num', formatWon(ledger.totals.netPay)))) : null)));
}

export default {
  id: 'records',
  title: '근로감독 서류',
  needsStore: true,
  async render(view, ctx) {
    ensureSeveranceStyles();
    const which = ctx.query.view === 'ledger' ? 'ledger' : 'register';
    const month = /^\d{4}-\d{2}$/.test(ctx.query.month || '') ? ctx.query.month : currentMonth();
    ctx.setQuery({ view: which, month });
    const box = notice();
    const go = (values) => {
      location.hash = `#/records?${new URLSearchParams({ view: which, month, ...values, store: ctx.storeId })}`;
    };
    const tab = (id, label) => h('a', { href: `#/records?${new URLSearchParams({ view: id, month, store: ctx.storeId })}`,
      class: `tab${which === id ? ' active' : ''}`, 'aria-current': which === id ? 'page' : null }, label);
    const download = (button, path, fallback) => withBusy(button, async () => {
      try {
        const { name } = await downloadFile(path, fallback);
        showNotice(box, 'success', `‘${name}’ 파일을 내려받았습니다.`);
      } catch (error) {
        showError(box, error);
      }
    });
    const q = (values) => new URLSearchParams({ storeId: ctx.storeId, ...values });

    const toolbar = h('div', { class: 'toolbar no-print' });
    const body = h('div', {}, h('p', { class: 'muted' }, '불러오는 중…'));
    fill(view,
      h('div', { class: 'screen-head no-print' }, h('h1', {}, '근로감독 서류', h('small', { class: 'muted' }, ` · ${ctx.store.store_name}`))),
      h('nav', { class: 'tabs no-print', 'aria-label': '서류 종류' }, tab('register', '근로자명부'), tab('ledger', '임금대장')),
      toolbar, box, body);

    const print = h('button', { type: 'button', class: 'secondary', onclick: () => window.print() }, 'A4 인쇄');
    if (which === 'register') {
      const xlsx = h('button', { type: 'button', class: 'primary', onclick: (e) => download(e.currentTarget,
        `/api/worker-register?${q({ format: 'xlsx' })}`, 'worker-register.xlsx') }, '엑셀(.xlsx) 내려받기');
      const csv = h('button', { type: 'button', class: 'secondary', onclick: (e) => download(e.currentTarget,
        `/api/worker-register?${q({ format: 'csv' })}`, 'worker-register.csv') }, 'CSV 내려받기');
      fill(toolbar, print, xlsx, csv);
      try {
        fill(body, registerDocument(await ctx.api.get('/api/worker-register', { storeId: ctx.storeId })));
      } catch (error) {
        fill(body);
        showError(box, error);
      }
      return;
    }

    const monthInput = h('input', { type: 'month', name: 'month', value: month, 'aria-label': '임금대장 월' });
    monthInput.addEventListener('change', () => { if (/^\d{4}-\d{2}$/.test(monthInput.value)) go({ month: monthInput.value }); });
    const fromInput = h('input', { type: 'month', name: 'fromMonth', value: `${month.slice(0, 4)}-01`, 'aria-label': '엑셀 첫 월' });
    const toInput = h('input', { type: 'month', name: 'toMonth', value: month, 'aria-label': '엑셀 마지막 월' });
    const xlsx = h('button', { type: 'button', class: 'primary', onclick: (e) => download(e.currentTarget,
      `/api/wage-ledger?${q({ month: fromInput.value, toMonth: toInput.value, format: 'xlsx' })}`, 'wage-ledger.xlsx') },
    '엑셀(.xlsx) 내려받기');
    const csv = h('button', { type: 'button', class: 'secondary', onclick: (e) => download(e.currentTarget,
      `/api/wage-ledger?${q({ month, format: 'csv' })}`, 'wage-ledger.csv') }, '이 달 CSV');
    fill(toolbar,
      h('label', { class: 'inline-label' }, h('span', {}, '월'), monthInput), print, csv,
      h('fieldset', { class: 'month-span' }, h('legend', {}, '엑셀: 한 달에 한 시트'),
        h('label', { class: 'inline-label' }, h('span', {}, '부터'), fromInput),
        h('label', { class: 'inline-label' }, h('span', {}, '까지'), toInput), xlsx));
    try {
      fill(body, ledgerDocument(await ctx.api.get('/api/wage-ledger', { storeId: ctx.storeId, month })));
    } catch (error) {
      fill(body);
      showError(box, error);
    }
  },
};
