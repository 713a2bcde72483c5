// The welfare report of a store and year: the tables the two employment and industrial-accident
// insurance filings ask for — the yearly remuneration total report of regular workers and the
// monthly work-details report of daily workers — from confirmed pay as of yesterday, each with a
// CSV download (UTF-8 with a byte-order mark, so spreadsheet programs read the Korean), and the
// fields the owner still fills in by hand. Route: #/welfare[?month=YYYY-MM&year=YYYY].
import { h, fill, notice, showError, dataTable, formatWon, formatDate, formatNumber } from '../ui.js';
import { ensurePayslipStyles, monthTitle } from '../wage_statement_doc.js';
import { formatBusinessNo, formatPhone } from '../checks.js';
import { ensureAttendanceStyles, currentMonth } from './attendance.js';

// One CSV field: quoted when it holds a comma, a quote or a line break.
export function csvField(value) {
  const text = value === null || value === undefined ? '' : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function csvText(header, rows) {
  return `\uFEFF${[header, ...rows].map((row) => row.map(csvField).join(',')).join('\r\n')}\r\n`;
}

function download(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
  const link = h('a', { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

const REMUNERATION_COLUMNS = [
  ['성명', (w) => w.name], ['주민등록번호', (w) => w.residentNo], ['보험료 부과구분', (w) => w.insuranceAssessmentCategory],
  ['산재 취득일', (w) => w.industrialAccidentAcquiredDate], ['산재 전근·퇴사일', (w) => w.industrialAccidentTransferredDate],
  ['산재 보수총액', (w) => w.industrialAccidentRemuneration], ['고용 취득일', (w) => w.employmentAcquiredDate],
  ['고용 전근·퇴사일', (w) => w.employmentTransferredDate], ['고용 보수총액', (w) => w.employmentRemuneration],
  ['근로자 구분코드', (w) => w.workerTypeCode],
];
const DAILY_COLUMNS = [
  ['성명', (w) => w.name], ['주민등록번호', (w) => w.residentNo], ['전화번호', (w) => formatPhone(w.phone)], ['직종', (w) => w.job],
  ['직종코드', (w) => w.jobCode], ['국적', (w) => w.nationality], ['체류자격', (w) => w.stayStatus],
  ['근로일자', (w) => (w.workDates || []).map((d) => Number(d.slice(8))).join(' ')], ['근로일수', (w) => w.workDays],
  ['보수지급기초일수', (w) => w.remunerationDays], ['총 근로시간', (w) => w.workHours], ['임금총액', (w) => w.wageTotal],
  ['보수총액', (w) => w.remunerationTotal], ['지급일', (w) => w.paymentDate], ['소득세', (w) => w.incomeTax],
  ['지방소득세', (w) => w.localIncomeTax],
];

function facts(pairs) {
  return h('dl', { class: 'welfare-facts' }, pairs.map(([label, value]) => h('div', {}, h('dt', {}, label), h('dd', {}, value || '-'))));
}

export default {
  id: 'welfare',
  title: '보험 신고',
  needsStore: true,
  async render(view, ctx) {
    ensureAttendanceStyles();
    ensurePayslipStyles();
    const month = /^\d{4}-\d{2}$/.test(ctx.query.month || '') ? ctx.query.month : currentMonth();
    const year = /^\d{4}$/.test(ctx.query.year || '') ? ctx.query.year : month.slice(0, 4);
    ctx.setQuery({ month, year });
    const message = notice();
    const body = h('div', {});
    const go = (values) => {
      const query = new URLSearchParams({ month, year, ...values, store: ctx.storeId });
      location.hash = `#/welfare?${query}`;
    };
    const yearInput = h('input', { type: 'number', name: 'year', value: year, min: '2000', max: '2100', 'aria-label': '신고 연도', class: 'year-input' });
    yearInput.addEventListener('change', () => { if (/^\d{4}$/.test(yearInput.value)) go({ year: yearInput.value }); });
    const monthInput = h('input', { type: 'month', name: 'month', value: month, 'aria-label': '일용 신고 월' });
    monthInput.addEventListener('change', () => { if (/^\d{4}-\d{2}$/.test(monthInput.value)) go({ month: monthInput.value }); });

    fill(view,
      h('div', { class: 'screen-head' }, h('h1', {}, '고용·산재보험 신고 자료')),
      h('div', { class: 'toolbar' },
        h('label', { class: 'inline-label' }, h('span', {}, '보수총액 연도'), yearInput),
        h('label', { class: 'inline-label' }, h('span', {}, '일용 신고 월'), monthInput)),
      message, body);

    let report;
    try {
      report = await ctx.api.get('/api/welfare-report', { storeId: ctx.storeId, year, month });
    } catch (error) {
      showError(message, error);
      return;
    }
    const r = report.remuneration;
    const d = report.dailyWork;
    const store = report.store;
    const remunerationCsv = h('button', { type: 'button', class: 'secondary' }, 'CSV 내려받기');
    remunerationCsv.addEventListener('click', () => download(`보수총액신고_${store.storeName}_${report.year}.csv`,
      csvText(REMUNERATION_COLUMNS.map(([label]) => label), r.workers.map((w) => REMUNERATION_COLUMNS.map(([, value]) => value(w))))));
    const dailyCsv = h('button', { type: 'button', class: 'secondary' }, 'CSV 내려받기');
    dailyCsv.addEventListener('click', () => download(`근로내용확인신고_${store.storeName}_${report.month}.csv`,
      csvText(DAILY_COLUMNS.map(([label]) => label), d.workers.map((w) => DAILY_COLUMNS.map(([, value]) => value(w))))));
    const money = (value) => formatWon(value);

    fill(body,
      h('p', { class: 'muted small' }, `${formatDate(report.asOfDate)}까지 확정한 급여로 만들었습니다. 빈 칸은 프로그램이 알 수 없는 항목이니 직접 채우세요.`),
      h('section', { class: 'card welfare-section', dataset: { section: 'store' } },
        h('h2', {}, '사업장'),
        facts([['사업장명', store.storeName], ['대표자', store.ownerName], ['사업자등록번호', formatBusinessNo(store.businessNo)],
          ['소재지', store.address], ['전화번호', formatPhone(store.phone)], ['산재 업종', store.industrialAccidentIndustry],
          ['사업장관리번호', store.managementNo], ['산재보험료율', store.industrialAccidentRate]])),
      h('section', { class: 'welfare-section', dataset: { section: 'remuneration' } },
        h('div', { class: 'section-head' },
          h('h2', {}, `보수총액신고서 ${report.year}년`, h('small', { class: 'muted' }, ` ${r.formNumber}`)),
          h('span', { class: 'head-actions' }, remunerationCsv,
            h('a', { class: 'button-link', href: r.officialFormUrl, target: '_blank', rel: 'noopener' }, '서식 보기'))),
        h('p', { class: 'small muted' }, r.formName),
        dataTable({
          columns: [
            { label: '성명', value: (w) => w.name },
            { label: '취득일', value: (w) => formatDate(w.employmentAcquiredDate), class: 'nowrap' },
            { label: '퇴사일', value: (w) => (w.employmentTransferredDate ? formatDate(w.employmentTransferredDate) : '-'), class: 'nowrap' },
            { label: '산재 보수총액', value: (w) => money(w.industrialAccidentRemuneration), class: 'num' },
            { label: '고용 보수총액', value: (w) => money(w.employmentRemuneration), class: 'num' },
          ],
          rows: r.workers,
          empty: '이 해에 신고할 근로자가 없습니다.',
        }),
        facts([['상용 근로자 보수총액', money(r.otherWorkerRemunerationTotal)], ['일용 근로자 보수총액', money(r.dailyWorkerRemunerationTotal)],
          ['합계', money(r.total)]]),
        h('h3', {}, '월별 근로자 수 (말일 기준, 상용/일용)'),
        h('div', { class: 'count-grid', 'aria-label': '월별 근로자 수' }, r.monthlyWorkerCounts.map((c) => h('div', {},
          h('small', { class: 'muted' }, `${c.month}월`), h('b', {}, `${c.otherWorkers}/${c.dailyWorkers}`))))),
      h('section', { class: 'welfare-section', dataset: { section: 'daily' } },
        h('div', { class: 'section-head' },
          h('h2', {}, `근로내용 확인신고서 ${monthTitle(report.month)}`, h('small', { class: 'muted' }, ` ${d.formNumber}`)),
          h('span', { class: 'head-actions' }, dailyCsv,
            h('a', { class: 'button-link', href: d.officialFormUrl, target: '_blank', rel: 'noopener' }, '서식 보기'))),
        h('p', { class: 'small muted' }, d.formName),
        dataTable({
          columns: [
            { label: '성명', value: (w) => w.name },
            { label: '근로일자', value: (w) => w.workDates.map((x) => Number(x.slice(8))).join(', ') },
            { label: '일수', value: (w) => `${w.workDays}일`, class: 'num' },
            { label: '시간', value: (w) => `${formatNumber(w.workHours)}시간`, class: 'num' },
            { label: '보수총액', value: (w) => money(w.remunerationTotal), class: 'num' },
            { label: '확인할 점', value: (w) => (w.reviewRequired.length ? w.reviewRequired.join(' / ') : '-') },
          ],
          rows: d.workers,
          empty: '이 달에 확정한 일용 근무가 없습니다.',
        }),
        facts([['보수총액 합계', money(d.total)]])),
      h('section', { class: 'card welfare-section', dataset: { section: 'missing' } },
        h('h2', {}, '직접 채워야 할 항목'),
        h('ul', { class: 'missing-list' }, report.missingFields.map((f) => h('li', {}, f)))));
  },
};
