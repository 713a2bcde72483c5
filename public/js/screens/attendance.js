// Attendance of a store month: one calendar card per worker with each day's state in colour and
// the weekly holiday diagnosis of each week (approve, deny or back to automatic), and the
// review of a contract month's actual work (confirm, correct the times, exclude) with the
// schedule beside the record. Routes: #/attendance[?month=YYYY-MM], #/attendance/review.
import {
  h, fill, notice, showNotice, showError, withBusy, formDialog, formatDateLong, formatDate, ensureStylesheet,
} from '../ui.js';

const TABS = [
  { id: 'month', label: '월간 출퇴근', route: '#/attendance' },
  { id: 'review', label: '실제 근무 확인', route: '#/attendance/review' },
];

// Short texts for the small day cells; the full label is in the day's detail.
const SHORT = {
  scheduled: '예정', normal: '정상', late: '지각', early_leave: '조퇴', late_early_leave: '지각·조퇴',
  overtime_candidate: '연장', absent: '결근', missing_clock_in: '출근X', missing_clock_out: '퇴근X',
  substitute_candidate: '대타', extra_candidate: '추가', abnormal: '확인',
};
const LEGEND = [
  ['normal', '정상'], ['late', '지각·조퇴'], ['absent', '미출근'], ['missing_clock_out', '기록 누락'],
  ['substitute_candidate', '대타·추가'], ['scheduled', '근무 예정'],
];
const APPROVAL = { draft: '확인 전', confirmed: '확정', excluded: '급여 제외' };
const WEEKDAY_HEAD = ['월', '화', '수', '목', '금', '토', '일'];

export const ensureAttendanceStyles = () => ensureStylesheet('attendance');

const pad = (n) => String(n).padStart(2, '0');
export function currentMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
}
const dayText = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
function parseDay(text) {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d));
}
function addDays(text, days) {
  const d = parseDay(text);
  d.setUTCDate(d.getUTCDate() + days);
  return dayText(d);
}
const weekdayOf = (text) => (parseDay(text).getUTCDay() + 6) % 7;
const mondayOf = (text) => addDays(text, -weekdayOf(text));
function monthDays(month) {
  const [y, m] = month.split('-').map(Number);
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return Array.from({ length: last }, (_, i) => `${month}-${pad(i + 1)}`);
}
const clockText = (iso) => (iso ? iso.slice(11, 16) : '');
export const hoursText = (minutes) => `${(Math.round((minutes / 60) * 10) / 10).toLocaleString('ko-KR')}시간`;

// Which colour a day takes: the status tones, with substitute and extra days in their own colour.
function dayClass(status) {
  if (status === 'normal') return 'st-ok';
  if (status === 'absent') return 'st-danger';
  if (status === 'scheduled') return 'st-plan';
  if (status === 'substitute_candidate' || status === 'extra_candidate' || status === 'overtime_candidate') return 'st-extra';
  if (status === 'missing_clock_in' || status === 'missing_clock_out' || status === 'abnormal') return 'st-missing';
  return 'st-warn';
}
function weekClass(status) {
  return { eligible: 'wk-ok', ineligible: 'wk-no', review: 'wk-review' }[status] || 'wk-na';
}

// The tabs keep the month and the store: switching view shows the same month. `showMonth(m)`
// follows a month picked on the screen.
function tabs(active, ctx, month) {
  const links = TABS.map((t) =>
    h('a', { class: `tab${t.id === active ? ' active' : ''}`, 'aria-current': t.id === active ? 'page' : null }, t.label));
  const nav = h('nav', { class: 'tabs', 'aria-label': '출퇴근 화면' }, links);
  nav.showMonth = (m) => TABS.forEach((t, i) => {
    links[i].href = `${t.route}?month=${encodeURIComponent(m)}&store=${encodeURIComponent(ctx.storeId)}`;
  });
  nav.showMonth(month);
  return nav;
}

function monthPicker(value, onChange) {
  const input = h('input', { type: 'month', value, name: 'month', 'aria-label': '조회 월' });
  input.addEventListener('change', () => { if (/^\d{4}-\d{2}$/.test(input.value)) onChange(input.value); });
  return h('label', { class: 'inline-label' }, h('span', {}, '월'), input);
}

// ---- month view --------------------------------------------------------------------------------

// Results grouped per worker (and contract), in the order of the workers' names.
function groupByWorker(results) {
  const groups = new Map();
  for (const r of results) {
    const key = `${r.workerId}|${r.contractId || ''}`;
    if (!groups.has(key)) groups.set(key, { workerId: r.workerId, workerName: r.workerName, contractId: r.contractId, days: new Map() });
    const g = groups.get(key);
    if (!g.contractId && r.contractId) g.contractId = r.contractId;
    if (!g.days.has(r.workDate)) g.days.set(r.workDate, []);
    g.days.get(r.workDate).push(r);
  }
  return [...groups.values()].sort((a, b) => a.workerName.localeCompare(b.workerName, 'ko'));
}

function showDay(box, date, results) {
  fill(box,
    h('h3', {}, formatDateLong(date)),
    results.map((r) => h('div', { class: 'day-detail' },
      h('p', {}, h('span', { class: `status-pill ${dayClass(r.status)}` }, r.statusLabel), ' ',
        r.plannedStart ? `예정 ${r.plannedStart}~${r.plannedEnd}` : '예정 없음',
        ' · ', `기록 ${clockText(r.actualIn) || '--:--'}~${clockText(r.actualOut) || '--:--'}`),
      (r.lateMinutes || r.earlyLeaveMinutes || r.overtimeMinutes) ? h('p', { class: 'muted small' },
        [r.lateMinutes && `지각 ${r.lateMinutes}분`, r.earlyLeaveMinutes && `조퇴 ${r.earlyLeaveMinutes}분`,
          r.overtimeMinutes && `연장 ${r.overtimeMinutes}분`].filter(Boolean).join(' · ')) : null,
      r.reasonLabel ? h('p', { class: 'small' }, `사유: ${r.reasonLabel}`) : null,
      r.memo ? h('p', { class: 'small muted' }, r.memo) : null)));
  box.hidden = false;
}

async function decideWeek(ctx, group, week, done) {
  const saved = await formDialog({
    title: `${group.workerName} · ${week.weekStart.slice(5).replace('-', '/')} 주 주휴 판정`,
    description: `${week.weekLabel}: ${week.reason}`,
    submitText: '저장',
    fields: [
      { label: '판정', name: 'decision', type: 'select', value: week.decision || 'auto', options: [
        { value: 'auto', label: '자동 판정으로 되돌리기' },
        { value: 'approved', label: '주휴 인정' },
        { value: 'denied', label: '주휴 미인정' },
      ] },
      { label: '사유', name: 'reason', type: 'textarea', value: week.decisionReason || '',
        hint: '인정 또는 미인정일 때 꼭 적으세요. 500자 이내.' },
    ],
    onSubmit: (values) => ctx.api.post('/api/weekly-holiday-decisions', {
      contractId: group.contractId, weekStart: week.weekStart, decision: values.decision, reason: values.reason,
    }),
  });
  if (saved) done(saved);
}

function workerCard(ctx, group, month, detailBox, onDecided) {
  const days = monthDays(month);
  const first = mondayOf(days[0]);
  const weeks = [];
  for (let monday = first; monday <= days[days.length - 1]; monday = addDays(monday, 7)) weeks.push(monday);
  let scheduled = 0;
  let ok = 0;
  for (const list of group.days.values()) {
    for (const r of list) {
      if (r.plannedStart) scheduled += 1;
      if (r.status === 'normal' || r.status === 'overtime_candidate') ok += 1;
    }
  }
  const head = h('div', { class: 'cal-row cal-head' },
    WEEKDAY_HEAD.map((d) => h('span', {}, d)), h('span', { class: 'cal-week-head' }, '주휴'));
  const rows = weeks.map((monday) => {
    let weekInfo = null;
    const cells = Array.from({ length: 7 }, (_, i) => {
      const date = addDays(monday, i);
      if (date.slice(0, 7) !== month) return h('span', { class: 'cal-day outside' });
      const list = group.days.get(date) || [];
      for (const r of list) if (r.weeklyHoliday && (!weekInfo || r.plannedStart)) weekInfo = r.weeklyHoliday;
      const main = list.find((r) => r.plannedStart) || list[0];
      const label = main ? (SHORT[main.status] || main.statusLabel) : '';
      return h('button', {
        type: 'button', class: `cal-day ${main ? dayClass(main.status) : 'empty'}`, disabled: !main,
        title: main ? `${date} ${main.statusLabel}` : date, dataset: { date, status: main ? main.status : '' },
        onclick: () => showDay(detailBox, date, list),
      }, h('b', {}, String(Number(date.slice(8)))), h('small', {}, label));
    });
    const canDecide = weekInfo && weekInfo.weekStatus !== 'not_applicable' && group.contractId;
    const weekCell = weekInfo
      ? h('button', { type: 'button', class: `cal-week ${weekClass(weekInfo.weekStatus)}`, title: weekInfo.reason,
        dataset: { week: monday, weekStatus: weekInfo.weekStatus }, disabled: !canDecide,
        onclick: () => decideWeek(ctx, group, weekInfo, onDecided) },
      // A decided week says so in its own label, whole: the cell is narrow, so it wraps.
      h('small', { class: 'week-label' }, `${weekInfo.decision && weekInfo.decision !== 'auto' ? '✓' : ''}${weekInfo.weekLabel.replace('주휴 ', '')}`))
      : h('span', { class: 'cal-week wk-na' });
    return h('div', { class: 'cal-row' }, cells, weekCell);
  });
  return h('article', { class: 'att-card', dataset: { worker: group.workerName } },
    h('header', {}, h('h2', {}, group.workerName),
      h('span', { class: 'muted small' }, `예정 ${scheduled}일 · 정상 ${ok}일`)),
    h('div', { class: 'cal' }, head, rows));
}

async function renderMonth(view, ctx) {
  const month = /^\d{4}-\d{2}$/.test(ctx.query.month || '') ? ctx.query.month : currentMonth();
  ctx.setQuery({ month });
  const message = notice();
  const detail = h('aside', { class: 'card day-panel', hidden: true, 'aria-live': 'polite' });
  const grid = h('div', {});

  async function load() {
    const results = await ctx.api.get('/api/attendance-results', { storeId: ctx.storeId, month });
    const groups = groupByWorker(results);
    fill(grid, groups.length
      ? h('div', { class: 'att-grid' }, groups.map((g) => workerCard(ctx, g, month, detail, async (saved) => {
        await load();
        showNotice(message, 'success', `주휴 판정을 저장했습니다. 급여를 다시 계산했습니다: ${saved.recalculatedMonths.join(', ')}`);
      })))
      : h('div', { class: 'notice notice-info' }, '이 달의 근무예정이나 출퇴근 기록이 없습니다.'));
  }

  fill(view,
    h('div', { class: 'screen-head' }, h('h1', {}, '출퇴근')),
    tabs('month', ctx, month),
    h('div', { class: 'toolbar' },
      monthPicker(month, (m) => { location.hash = `#/attendance?month=${m}&store=${encodeURIComponent(ctx.storeId)}`; }),
      h('ul', { class: 'legend', 'aria-label': '색 설명' }, LEGEND.map(([status, label]) =>
        h('li', {}, h('span', { class: `swatch ${dayClass(status)}` }), label)))),
    message,
    grid,
    detail,
    h('p', { class: 'muted small' }, '주휴 칸을 누르면 그 주의 주휴수당을 인정하거나 인정하지 않도록 정할 수 있습니다.'));
  await load();
}

// ---- actual work review ------------------------------------------------------------------------

const place = { contractId: '', month: '' };

function reviewDialog(ctx, row, planned) {
  return formDialog({
    title: `${formatDateLong(row.work_date)} 실제 근무`,
    description: planned ? `근무예정 ${planned.start_time}~${planned.end_time} (휴게 ${planned.break_minutes}분)` : '근무예정이 없는 날입니다.',
    submitText: '저장',
    fields: [
      { label: '시작', name: 'startTime', type: 'time', value: row.start_time || '' },
      { label: '종료', name: 'endTime', type: 'time', value: row.end_time || '' },
      { label: '휴게(분)', name: 'breakMinutes', type: 'number', inputmode: 'numeric', value: String(row.break_minutes ?? 0) },
      { label: '확인 상태', name: 'approvalStatus', type: 'select', value: row.approval_status, options: [
        { value: 'confirmed', label: '확정 (급여에 반영)' }, { value: 'draft', label: '확인 전' },
        { value: 'excluded', label: '급여 제외' },
      ] },
      { label: '메모', name: 'memo', type: 'textarea', value: row.memo || '' },
    ],
    onSubmit: (values) => save(ctx, row, values),
  });
}

function save(ctx, row, changes) {
  return ctx.api.post('/api/actual-work-entries', {
    id: row.id,
    approvalStatus: changes.approvalStatus ?? row.approval_status,
    startTime: changes.startTime ?? row.start_time ?? '',
    endTime: changes.endTime ?? row.end_time ?? '',
    breakMinutes: changes.breakMinutes ?? row.break_minutes ?? 0,
    isHoliday: Number(row.is_holiday) === 1,
    memo: changes.memo ?? row.memo ?? '',
  });
}

function reviewCard(ctx, row, planned, message, reload) {
  const act = (button, changes, done) => withBusy(button, async () => {
    try {
      await save(ctx, row, changes);
      showNotice(message, 'success', done);
      await reload();
    } catch (error) {
      showError(message, error);
    }
  });
  const confirm = h('button', { type: 'button', class: 'small primary', disabled: !row.start_time || !row.end_time },
    '확정');
  confirm.addEventListener('click', () => act(confirm, { approvalStatus: 'confirmed' }, `${formatDate(row.work_date)} 근무를 확정했습니다.`));
  const exclude = h('button', { type: 'button', class: 'small danger-outline' }, '급여 제외');
  exclude.addEventListener('click', () => act(exclude, { approvalStatus: 'excluded' }, `${formatDate(row.work_date)} 근무를 급여에서 제외했습니다.`));
  const edit = h('button', { type: 'button', class: 'small secondary' }, '시간 수정');
  edit.addEventListener('click', async () => {
    if (await reviewDialog(ctx, row, planned)) {
      showNotice(message, 'success', `${formatDate(row.work_date)} 근무를 저장했습니다.`);
      await reload();
    }
  });
  return h('article', { class: `review-card ap-${row.approval_status}`, dataset: { date: row.work_date } },
    h('header', {}, h('b', {}, formatDateLong(row.work_date)),
      h('span', { class: `badge ap-badge-${row.approval_status}` }, APPROVAL[row.approval_status] || row.approval_status)),
    h('dl', { class: 'pair' },
      h('div', {}, h('dt', {}, '근무예정'), h('dd', {}, planned ? `${planned.start_time}~${planned.end_time}` : '없음')),
      h('div', {}, h('dt', {}, '실제 기록'), h('dd', { class: 'record' },
        `${row.start_time || '--:--'}~${row.end_time || '--:--'}`,
        row.source === 'owner_adjusted' ? h('span', { class: 'badge badge-muted' }, '수정함') : null))),
    row.memo ? h('p', { class: 'small muted' }, row.memo) : null,
    h('div', { class: 'actions' }, exclude, edit, confirm));
}

async function renderReview(view, ctx) {
  const contracts = await ctx.api.get('/api/contracts', { storeId: ctx.storeId });
  // The address names the month and the contract; without them the last ones seen this visit.
  if (/^\d{4}-\d{2}$/.test(ctx.query.month || '')) place.month = ctx.query.month;
  if (ctx.query.contract) place.contractId = ctx.query.contract;
  if (!contracts.some((c) => c.id === place.contractId)) place.contractId = contracts[0]?.id || '';
  if (!place.month) place.month = currentMonth();
  const tabBar = tabs('review', ctx, place.month);
  const remember = () => {
    ctx.setQuery({ month: place.month, contract: place.contractId });
    tabBar.showMonth(place.month);
  };
  remember();
  const message = notice();
  const list = h('div', { class: 'review-list' });
  const select = h('select', { name: 'contractId', 'aria-label': '계약' },
    contracts.map((c) => h('option', { value: c.id }, `${c.worker_name || '근로자'} · ${c.title}`)));
  select.value = place.contractId;
  select.addEventListener('change', () => { place.contractId = select.value; remember(); load(); });
  const sync = h('button', { type: 'button', class: 'primary' }, '출퇴근 기록 반영');

  async function load() {
    if (!place.contractId) {
      fill(list, h('div', { class: 'notice notice-info' }, '이 매장에 계약이 없습니다.'));
      return;
    }
    const [rows, planned] = await Promise.all([
      ctx.api.get('/api/actual-work-entries', { contractId: place.contractId, month: place.month }),
      ctx.api.get('/api/work-entries', { contractId: place.contractId, month: place.month }),
    ]);
    const plannedOn = new Map(planned.map((p) => [p.work_date, p]));
    fill(list, rows.length
      ? rows.map((row) => reviewCard(ctx, row, plannedOn.get(row.work_date), message, load))
      : h('div', { class: 'notice notice-info' }, '실제 근무기록이 없습니다. "출퇴근 기록 반영"으로 출퇴근 기록에서 만드세요.'));
  }
  sync.addEventListener('click', () => withBusy(sync, async () => {
    try {
      const counts = await ctx.api.post('/api/actual-work-entries/sync',
        { storeId: ctx.storeId, contractId: place.contractId, month: place.month });
      showNotice(message, 'success',
        `새로 ${counts.created}건, 갱신 ${counts.updated}건, 확인된 기록 보호 ${counts.protected}건, 기록 없음 ${counts.skipped}건`);
      await load();
    } catch (error) {
      showError(message, error);
    }
  }));

  fill(view,
    h('div', { class: 'screen-head' }, h('h1', {}, '출퇴근')),
    tabBar,
    h('div', { class: 'toolbar' },
      h('label', { class: 'inline-label grow' }, h('span', {}, '계약'), select),
      monthPicker(place.month, (m) => { place.month = m; remember(); load(); }),
      sync),
    h('p', { class: 'muted small' }, '확정한 근무만 확정 급여명세서에 들어갑니다. 확정·수정·제외한 날은 다시 반영해도 바뀌지 않습니다.'),
    message,
    list);
  await load();
}

export default {
  id: 'attendance',
  title: '출퇴근',
  needsStore: true,
  async render(view, ctx) {
    ensureAttendanceStyles();
    if (ctx.params[0] === 'review') return renderReview(view, ctx);
    return renderMonth(view, ctx);
  },
};
