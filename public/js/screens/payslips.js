// Payslips of a store month: each contract's payslip priced from the month's schedule with the
// deductions entered, the deduction check ("ok", "diff" or "manual", with the difference and the
// formula in words) and the weekly holiday check per week; calculate one or all, save deductions,
// delete, and open the wage statement to print and issue. Route: #/payslips[?month=YYYY-MM].
import { h, fill, notice, showNotice, showError, withBusy, formatWon, formatDateTime, confirmDialog } from '../ui.js';
import { ensurePayslipStyles, monthTitle } from '../wage_statement_doc.js';
import { ensureAttendanceStyles, currentMonth } from './attendance.js';

const STATUS = {
  ok: { badge: 'badge-ok', label: '공제 일치' },
  diff: { badge: 'badge-danger', label: '공제 차이' },
  manual: { badge: 'badge-warn', label: '직접 확인' },
};

function monthBounds(month) {
  const [y, m] = month.split('-').map(Number);
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return { first: `${month}-01`, last: `${month}-${String(last).padStart(2, '0')}` };
}

// The check of the deduction in words.
export function deductionWords(check) {
  if (!check) return '';
  if (check.status === 'manual') return `입력한 공제액 ${formatWon(check.actualDeduction)} · 세액표나 합의서로 직접 확인하세요.`;
  if (check.status === 'ok') return `예상 공제액 ${formatWon(check.expectedDeduction)}과 같습니다.`;
  const more = check.difference > 0 ? '많습니다' : '적습니다';
  return `예상 공제액 ${formatWon(check.expectedDeduction)}보다 ${formatWon(Math.abs(check.difference))} ${more} (입력 ${formatWon(check.actualDeduction)}).`;
}

function weeklyWords(weeks) {
  const differing = weeks.filter((w) => w.status !== 'ok');
  if (!weeks.length) return '근무가 없는 달입니다.';
  if (!differing.length) return `주휴수당 ${weeks.length}주 모두 계산과 같습니다.`;
  return `주휴수당이 계산과 다른 주 ${differing.length}주`;
}

function slipCard(ctx, { contract, slip }, month, message, reload) {
  const name = contract?.worker_name || slip?.worker_name || '';
  const title = contract?.title || slip?.title || '';
  const contractId = contract?.id || slip?.contract_id;
  const input = h('input', { type: 'number', inputmode: 'numeric', min: '0', step: '1', name: 'deductions',
    value: String(slip?.deductions ?? 0), 'aria-label': `${name} 공제액` });
  const calc = h('button', { type: 'button', class: slip ? 'secondary' : 'primary' }, slip ? '다시 계산' : '계산');
  const save = async (button, deductions) => withBusy(button, async () => {
    try {
      await ctx.api.post('/api/payslips', { contractId, month, deductions });
      showNotice(message, 'success', `${name}님 ${monthTitle(month)} 급여명세서를 계산했습니다.`);
      await reload();
    } catch (error) {
      showError(message, error);
    }
  });
  calc.addEventListener('click', () => save(calc, slip?.deductions ?? 0));
  if (!slip) {
    return h('article', { class: 'card slip-card', dataset: { worker: name } },
      h('header', {}, h('h2', {}, name), h('span', { class: 'muted small' }, title)),
      h('p', { class: 'muted' }, '아직 계산하지 않았습니다.'),
      h('div', { class: 'slip-actions' }, calc));
  }
  const deductionSave = h('button', { type: 'button', class: 'secondary' }, '공제 저장');
  deductionSave.addEventListener('click', () => save(deductionSave, input.value || 0));
  const remove = h('button', { type: 'button', class: 'danger' }, '삭제');
  remove.addEventListener('click', async () => {
    const yes = await confirmDialog({ title: '급여명세서 삭제', danger: true, confirmText: '삭제',
      message: `${name}님 ${monthTitle(month)} 급여명세서를 삭제할까요?${slip.issued_at ? ' 근로자에게 교부한 임금명세서도 함께 사라집니다.' : ''}` });
    if (!yes) return;
    await withBusy(remove, async () => {
      try {
        await ctx.api.del(`/api/payslips/${encodeURIComponent(slip.id)}`);
        showNotice(message, 'success', `${name}님 급여명세서를 삭제했습니다.`);
        await reload();
      } catch (error) {
        showError(message, error);
      }
    });
  });
  const check = slip.verification?.deduction;
  const status = STATUS[check?.status] || STATUS.manual;
  const weeks = slip.verification?.weeklyHoliday || [];
  const weeklyDiff = weeks.some((w) => w.status !== 'ok');
  const issued = slip.issued_at
    ? h('span', { class: `badge ${slip.issuedOutdated ? 'badge-warn' : 'badge-ok'}` },
      slip.issuedOutdated ? '교부 후 다시 계산됨' : `교부 ${formatDateTime(slip.issued_at)}`)
    : h('span', { class: 'badge badge-muted' }, '교부 전');
  return h('article', { class: 'card slip-card', dataset: { worker: name, status: check?.status || '' } },
    h('header', {}, h('h2', {}, name), issued),
    h('p', { class: 'muted small' }, title),
    h('p', { class: 'gross' }, formatWon(slip.gross_pay)),
    (slip.warnings || []).length ? h('ul', { class: 'pay-warnings field-warning' },
      slip.warnings.map((w) => h('li', {}, w))) : null,
    h('dl', { class: 'slip-figures' },
      h('div', {}, h('dt', {}, '공제'), h('dd', {}, formatWon(slip.deductions))),
      h('div', {}, h('dt', {}, '실지급'), h('dd', { class: 'net' }, formatWon(slip.net_pay))),
      h('div', {}, h('dt', {}, '내역'), h('dd', {}, `${(slip.detail || []).length}건`))),
    h('div', { class: `slip-check ${check?.status || 'manual'}`, dataset: { check: check?.status || '' } },
      h('span', { class: `badge ${status.badge}` }, status.label), ' ',
      h('b', {}, check?.label || ''),
      h('p', { class: 'deduction-words' }, deductionWords(check)),
      h('p', { class: 'small muted' }, `계산방법: ${check?.formula || ''}`)),
    h('details', { class: 'slip-weekly', open: weeklyDiff },
      h('summary', {}, weeklyWords(weeks)),
      h('ul', { class: 'slip-weeks' }, weeks.map((w) => h('li', { class: w.status },
        h('span', {}, `${w.weekStart.slice(5).replace('-', '/')}주 ${w.hours}시간`),
        h('span', {}, w.status === 'ok' ? formatWon(w.paidPay) : `지급 ${formatWon(w.paidPay)} · 계산 ${formatWon(w.expectedPay)}`))))),
    h('div', { class: 'slip-deduction' }, h('label', {}, '공제액', input), deductionSave),
    h('div', { class: 'slip-actions' },
      h('a', { class: 'button-link primary', href: `#/wage-statement/${encodeURIComponent(slip.id)}?store=${encodeURIComponent(ctx.storeId)}` }, '임금명세서'),
      calc, remove));
}

export default {
  id: 'payslips',
  title: '급여명세서',
  navGroup: ['wage-statement'],
  needsStore: true,
  async render(view, ctx) {
    ensureAttendanceStyles();
    ensurePayslipStyles();
    const month = /^\d{4}-\d{2}$/.test(ctx.query.month || '') ? ctx.query.month : currentMonth();
    ctx.setQuery({ month });
    const message = notice();
    const body = h('div', {});
    const all = h('button', { type: 'button', class: 'primary' }, '이 달 모두 계산');
    let groups = [];

    async function load() {
      const [contracts, slips] = await Promise.all([
        ctx.api.get('/api/contracts', { storeId: ctx.storeId }),
        ctx.api.get('/api/payslips', { storeId: ctx.storeId, month }),
      ]);
      const { first, last } = monthBounds(month);
      const byContract = new Map();
      for (const c of contracts) {
        if (c.start_date <= last && (!c.end_date || c.end_date >= first)) byContract.set(c.id, { contract: c, slip: null });
      }
      for (const s of slips) {
        if (s.month !== month) continue;
        const group = byContract.get(s.contract_id) || { contract: null, slip: null };
        group.slip = s;
        byContract.set(s.contract_id, group);
      }
      groups = [...byContract.values()].sort((a, b) => (a.contract?.worker_name || a.slip?.worker_name || '')
        .localeCompare(b.contract?.worker_name || b.slip?.worker_name || '', 'ko'));
      const sum = (key) => groups.reduce((total, g) => total + (g.slip?.[key] || 0), 0);
      const diffs = groups.filter((g) => g.slip?.verification?.deduction?.status === 'diff').length;
      fill(body,
        h('ul', { class: 'stat-grid totals' },
          h('li', { class: 'stat' }, h('div', { class: 'stat-box' }, h('span', { class: 'stat-label' }, '지급 총액'),
            h('span', { class: 'stat-value', dataset: { total: 'gross' } }, formatWon(sum('gross_pay'))))),
          h('li', { class: 'stat' }, h('div', { class: 'stat-box' }, h('span', { class: 'stat-label' }, '실지급 합계'),
            h('span', { class: 'stat-value' }, formatWon(sum('net_pay'))))),
          h('li', { class: 'stat' }, h('div', { class: 'stat-box' }, h('span', { class: 'stat-label' }, '공제 차이'),
            h('span', { class: 'stat-value' }, `${diffs}건`)))),
        groups.length
          ? h('div', { class: 'slip-list' }, groups.map((g) => slipCard(ctx, g, month, message, load)))
          : h('div', { class: 'notice notice-info' }, '이 달에 해당하는 계약이 없습니다.'));
    }

    all.addEventListener('click', () => withBusy(all, async () => {
      try {
        let count = 0;
        for (const g of groups) {
          const contractId = g.contract?.id || g.slip?.contract_id;
          await ctx.api.post('/api/payslips', { contractId, month, deductions: g.slip?.deductions ?? 0 });
          count += 1;
        }
        showNotice(message, 'success', `${count}명의 ${monthTitle(month)} 급여명세서를 계산했습니다.`);
        await load();
      } catch (error) {
        showError(message, error);
      }
    }));
    const monthInput = h('input', { type: 'month', value: month, name: 'month', 'aria-label': '급여 월' });
    monthInput.addEventListener('change', () => {
      if (/^\d{4}-\d{2}$/.test(monthInput.value)) location.hash = `#/payslips?month=${monthInput.value}&store=${encodeURIComponent(ctx.storeId)}`;
    });
    fill(view,
      h('div', { class: 'screen-head' }, h('h1', {}, '급여명세서')),
      h('div', { class: 'toolbar' }, h('label', { class: 'inline-label' }, h('span', {}, '월'), monthInput), all),
      h('p', { class: 'muted small' }, '근무예정표와 계약 조건으로 계산하고, 입력한 공제액을 세금 처리방식의 계산과 비교합니다. 임금명세서를 근로자에게 교부하면 근로자 화면에서 볼 수 있습니다.'),
      message,
      body);
    await load();
  },
};
