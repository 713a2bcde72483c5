// Payroll statements of a store month: the forecast and the confirmed statement of each contract
// side by side with deductions to enter, the month's totals, a bar chart of each worker's pay
// and each worker's hours per week, and a button that recalculates the whole month.
// Route: #/payroll[?month=YYYY-MM].
import { h, fill, notice, showNotice, showError, withBusy, formatWon, formatNumber } from '../ui.js';
import { ensureAttendanceStyles, currentMonth, hoursText } from './attendance.js';
import { WEEKLY_HOLIDAY_MIN_MINUTES } from '../facts.js';

function byContract(statements, month) {
  const groups = new Map();
  for (const s of statements) {
    if (s.month !== month) continue;
    if (!groups.has(s.contract_id)) groups.set(s.contract_id, { contractId: s.contract_id, workerName: s.worker_name, title: s.title });
    groups.get(s.contract_id)[s.statement_type] = s;
  }
  return [...groups.values()].sort((a, b) => (a.workerName || '').localeCompare(b.workerName || '', 'ko'));
}

// Bars of forecast and confirmed pay per worker, scaled to the largest forecast.
function payChart(groups) {
  const max = Math.max(1, ...groups.map((g) => Math.max(g.forecast?.gross_pay || 0, g.confirmed?.gross_pay || 0)));
  return h('figure', { class: 'card chart', 'aria-label': '근로자별 급여' },
    h('figcaption', {}, '근로자별 급여', h('span', { class: 'chart-keys' },
      h('span', { class: 'key key-forecast' }, '예정'), h('span', { class: 'key key-confirmed' }, '확정'))),
    groups.map((g) => h('div', { class: 'bar-row' },
      h('span', { class: 'bar-name' }, g.workerName),
      h('div', { class: 'bars' },
        h('div', { class: 'bar bar-forecast', style: { width: `${((g.forecast?.gross_pay || 0) / max) * 100}%` } }),
        h('div', { class: 'bar bar-confirmed', style: { width: `${((g.confirmed?.gross_pay || 0) / max) * 100}%` } })),
      h('span', { class: 'bar-value' }, formatWon(g.forecast?.gross_pay || 0)))));
}

// Scheduled hours of each week of the statement; the weeks that earn weekly holiday pay are green.
function weekChart(statement) {
  const weeks = statement?.verification?.weeklyHoliday || [];
  if (!weeks.length) return null;
  const max = Math.max(WEEKLY_HOLIDAY_MIN_MINUTES, ...weeks.map((w) => w.scheduledMinutes || 0));
  return h('div', { class: 'week-chart', 'aria-label': '주별 소정근로시간' },
    weeks.map((w) => h('div', { class: 'week-bar', title: `${w.weekStart} 주: ${w.reason}` },
      h('div', { class: 'week-fill-wrap' },
        h('div', { class: `week-fill${w.included ? ' paid' : ''}`, style: { height: `${((w.scheduledMinutes || 0) / max) * 100}%` } })),
      h('small', {}, `${Number(w.weekStart.slice(5, 7))}/${Number(w.weekStart.slice(8))}`),
      h('small', { class: 'muted' }, hoursText(w.scheduledMinutes || 0)))));
}

function statementColumn(ctx, group, type, month, message, reload) {
  const s = group[type];
  const title = type === 'forecast' ? '예정 급여' : '확정 급여';
  if (!s) return h('section', { class: `stmt stmt-${type}` }, h('h3', {}, title), h('p', { class: 'muted' }, '아직 계산하지 않았습니다.'));
  const input = h('input', { type: 'number', inputmode: 'numeric', min: '0', value: String(s.deductions ?? 0), name: `deductions-${type}`,
    'aria-label': `${title} 공제액` });
  const saveButton = h('button', { type: 'button', class: 'small secondary' }, '공제 저장');
  saveButton.addEventListener('click', () => withBusy(saveButton, async () => {
    try {
      await ctx.api.post('/api/payroll-statements', { contractId: group.contractId, month, statementType: type, deductions: input.value || 0 });
      showNotice(message, 'success', `${group.workerName}님 ${title} 공제액을 저장했습니다.`);
      await reload();
    } catch (error) {
      showError(message, error);
    }
  }));
  const summary = s.summary || {};
  const warnings = summary.warnings || [];
  return h('section', { class: `stmt stmt-${type}`, dataset: { type } },
    h('h3', {}, title, h('small', { class: 'muted' }, ` ${s.as_of_date} 기준`)),
    h('p', { class: 'gross' }, formatWon(s.gross_pay)),
    h('dl', { class: 'pair small' },
      h('div', {}, h('dt', {}, '근무'), h('dd', {}, `${formatNumber(summary.workHours || 0)}시간`)),
      h('div', {}, h('dt', {}, '주휴수당'), h('dd', {}, formatWon(summary.weeklyHolidayPay || 0))),
      h('div', {}, h('dt', {}, '실지급'), h('dd', { class: 'net' }, formatWon(s.net_pay)))),
    h('div', { class: 'deduction' }, h('label', {}, '공제', input), saveButton),
    warnings.length ? h('details', { class: 'warnings' }, h('summary', {}, `확인할 점 ${warnings.length}건`),
      h('ul', {}, warnings.map((w) => h('li', {}, w)))) : null,
    h('details', {}, h('summary', {}, `내역 ${(s.detail || []).length}건`),
      h('ul', { class: 'lines' }, (s.detail || []).map((item) => h('li', {},
        h('span', {}, `${item.date.slice(5)} ${item.start === '주휴' ? '주휴' : `${item.start}~${item.end}`}`),
        h('span', { class: 'muted' }, item.sourceLabel || ''),
        h('b', {}, formatWon(item.totalPay)))))));
}

export default {
  id: 'payroll',
  title: '급여',
  needsStore: true,
  async render(view, ctx) {
    ensureAttendanceStyles();
    const month = /^\d{4}-\d{2}$/.test(ctx.query.month || '') ? ctx.query.month : currentMonth();
    ctx.setQuery({ month });
    const message = notice();
    const body = h('div', {});
    const recalc = h('button', { type: 'button', class: 'primary' }, '다시 계산');

    async function load() {
      const groups = byContract(await ctx.api.get('/api/payroll-statements', { storeId: ctx.storeId, month }), month);
      const sum = (type, key) => groups.reduce((total, g) => total + (g[type]?.[key] || 0), 0);
      fill(body,
        h('ul', { class: 'stat-grid totals' },
          h('li', { class: 'stat' }, h('div', { class: 'stat-box' }, h('span', { class: 'stat-label' }, '예정 급여 합계'),
            h('span', { class: 'stat-value', dataset: { total: 'forecast' } }, formatWon(sum('forecast', 'gross_pay'))))),
          h('li', { class: 'stat' }, h('div', { class: 'stat-box' }, h('span', { class: 'stat-label' }, '확정 급여 합계'),
            h('span', { class: 'stat-value', dataset: { total: 'confirmed' } }, formatWon(sum('confirmed', 'gross_pay'))))),
          h('li', { class: 'stat' }, h('div', { class: 'stat-box' }, h('span', { class: 'stat-label' }, '확정 실지급 합계'),
            h('span', { class: 'stat-value' }, formatWon(sum('confirmed', 'net_pay')))))),
        groups.length ? payChart(groups) : h('div', { class: 'notice notice-info' },
          '이 달의 급여명세서가 없습니다. "다시 계산"을 누르면 매장의 모든 계약을 계산합니다.'),
        groups.map((g) => h('article', { class: 'card pay-card', dataset: { worker: g.workerName } },
          h('header', {}, h('h2', {}, g.workerName), h('span', { class: 'muted small' }, g.title)),
          weekChart(g.forecast || g.confirmed),
          h('div', { class: 'stmt-pair' },
            statementColumn(ctx, g, 'forecast', month, message, load),
            statementColumn(ctx, g, 'confirmed', month, message, load)))));
    }

    recalc.addEventListener('click', () => withBusy(recalc, async () => {
      try {
        const result = await ctx.api.post('/api/payroll-statements/auto', { storeId: ctx.storeId, month });
        showNotice(message, 'success', `${result.contractCount}개 계약의 급여를 다시 계산했습니다.`);
        await load();
      } catch (error) {
        showError(message, error);
      }
    }));
    const monthInput = h('input', { type: 'month', value: month, name: 'month', 'aria-label': '급여 월' });
    monthInput.addEventListener('change', () => { if (/^\d{4}-\d{2}$/.test(monthInput.value)) location.hash = `#/payroll?month=${monthInput.value}&store=${encodeURIComponent(ctx.storeId)}`; });
    fill(view,
      h('div', { class: 'screen-head' }, h('h1', {}, '급여')),
      h('div', { class: 'toolbar' }, h('label', { class: 'inline-label' }, h('span', {}, '월'), monthInput), recalc),
      h('p', { class: 'muted small' }, '예정 급여는 어제까지의 실제 근무와 오늘부터의 근무예정으로, 확정 급여는 확정한 실제 근무로만 계산합니다. 공제액은 자동으로 다시 계산해도 그대로 남습니다.'),
      message,
      body);
    await load();
  },
};
