// The start screen answers "what needs me today": who works today, contracts waiting for a
// signature, wage changes coming into force, contracts ending within 30 days, and while the shop
// is still empty the first steps (매장 → 근로자 → 계약 → 근무표). Below, the counts of the chosen
// store (or of all stores). "오늘 할 일" comes whole from GET /api/owner-todo: letters of
// resignation, wage statements, contracts without a holiday day, backups, and whatever the
// server adds there later.
import { h, fill, formatNumber, formatDate } from '../ui.js';
import { todayKst, holidayName } from '../korea.js';
import { formatHours, paidMinutes } from '../weekly_pattern.js';

const COUNTS = [
  { key: 'stores', label: '매장', unit: '곳', screen: 'stores' },
  { key: 'workers', label: '근로자', unit: '명', screen: 'workers' },
  { key: 'contracts', label: '근로계약', unit: '건', screen: 'contracts' },
  { key: 'entries', label: '근무 일정', unit: '건', screen: 'schedule' },
];

const addDays = (date, days) => {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
};

function checklist(ctx, summary) {
  const steps = [
    { done: summary.stores > 0, title: '매장 등록', text: '사업자 정보와 기본 시급을 적습니다.', go: () => ctx.go('stores', 'new') },
    { done: summary.workers > 0, title: '근로자 등록', text: '이름과 연락처를 적으면 근로자 계정이 만들어집니다.', go: () => ctx.go('workers', 'new') },
    { done: summary.contracts > 0, title: '근로계약 작성', text: '기간, 시급, 요일별 근무시간을 정합니다.', go: () => ctx.go('contracts', 'new') },
    { done: summary.entries > 0, title: '근무표 만들기', text: '계약의 근무시간으로 한 달 근무표를 만듭니다.', go: () => ctx.go('schedule', 'month') },
  ];
  const next = steps.find((s) => !s.done);
  return h('section', { class: 'card checklist', 'aria-label': '처음 시작하기' },
    h('h2', {}, '처음 시작하기'),
    h('ol', {}, steps.map((step) => h('li', { class: step.done ? 'done' : (step === next ? 'next' : '') },
      h('span', { class: 'step-mark', 'aria-hidden': 'true' }, step.done ? '✓' : ''),
      h('div', {}, h('strong', {}, step.title), step.done && h('span', { class: 'muted small' }, ' 완료'),
        h('div', { class: 'muted small' }, step.text)),
      step === next && h('button', { type: 'button', class: 'primary small', onclick: step.go }, '하기')))));
}

function todoList(title, items, empty) {
  return h('section', { class: 'card todo', 'aria-label': title },
    h('h2', {}, title, items.length > 0 && h('span', { class: 'badge badge-warn' }, `${items.length}`)),
    items.length ? h('ul', { class: 'todo-list' }, items) : h('p', { class: 'muted' }, empty));
}

export default {
  id: 'home',
  title: '시작',

  async render(view, ctx) {
    const today = todayKst();
    const [summary, contracts, todo] = await Promise.all([
      ctx.api.get('/api/summary', { storeId: ctx.storeId }),
      ctx.api.get('/api/contracts', { storeId: ctx.storeId }),
      ctx.api.get('/api/owner-todo', { storeId: ctx.storeId }),
    ]);
    const active = contracts.filter((c) => (!c.start_date || c.start_date <= today) && (!c.end_date || c.end_date >= today));
    const todays = (await Promise.all(active.map(async (c) => {
      const entries = await ctx.api.get('/api/work-entries', { contractId: c.id, month: today.slice(0, 7) }).catch(() => []);
      const entry = entries.find((e) => e.work_date === today);
      return entry ? { contract: c, entry } : null;
    }))).filter(Boolean).sort((a, b) => a.entry.start_time.localeCompare(b.entry.start_time));

    const link = (c, text) => h('a', { href: `#/contracts/${encodeURIComponent(c.id)}?store=${encodeURIComponent(ctx.storeId)}` }, text);
    // Signing: a store without the employer's signature cannot send contracts; each contract not
    // yet sent, waiting for the worker or for a revision's confirmation links to its signing screen.
    const signingLink = (c, text) => h('a', { href: `#/signing/${encodeURIComponent(c.id)}?store=${encodeURIComponent(ctx.storeId)}` }, text);
    const unsignedStores = ctx.stores.filter((s) => !s.owner_signature_signed_at && (!ctx.storeId || s.id === ctx.storeId))
      .map((s) => h('li', {}, h('a', { href: `#/stores?store=${encodeURIComponent(ctx.storeId)}` }, `${s.store_name} 사장님 서명 등록`),
        h('span', { class: 'muted small' }, ' 등록해야 계약서 서명 요청을 보낼 수 있습니다')));
    const SIGNING_STATE = { '': ' 서명 요청 전', pending: ' 근로자 서명 대기', awaiting_pdf: ' 근로자 PDF 수령 대기' };
    const waiting = [...unsignedStores, ...contracts
      .filter((c) => (c.signature_status || '') in SIGNING_STATE || Number(c.pending_revision_count) > 0)
      .map((c) => h('li', {}, signingLink(c, `${c.worker_name} · ${c.title || '근로계약'}`),
        h('span', { class: 'muted small' }, (c.signature_status || '') in SIGNING_STATE ? SIGNING_STATE[c.signature_status || '']
          : ` 변경 확인 서명 대기 ${c.pending_revision_count}건`)))];
    const changes = contracts.filter((c) => c.next_effective_date)
      .map((c) => h('li', {}, link(c, `${c.worker_name} · ${c.title || '근로계약'}`),
        h('span', { class: 'muted small' }, ` ${formatDate(c.next_effective_date)}부터 바뀐 조건 적용`)));
    const limit = addDays(today, 30);
    const ending = contracts.filter((c) => c.end_date && c.end_date >= today && c.end_date <= limit)
      .sort((a, b) => a.end_date.localeCompare(b.end_date))
      .map((c) => h('li', {}, link(c, `${c.worker_name} · ${c.title || '근로계약'}`),
        h('span', { class: 'muted small' }, ` ${formatDate(c.end_date)} 종료`)));

    const holiday = holidayName(today);
    const empty = !summary.stores || !summary.workers || !summary.contracts || !summary.entries;
    const heading = ctx.store ? `${ctx.store.store_name} 오늘` : '전체 매장 오늘';
    // What the server found waiting: each item names what to do and links to where it is done.
    const todoItems = todo.items.map((item) => h('li', { dataset: { kind: item.kind } },
      h('a', { href: item.href }, item.title),
      h('div', { class: 'muted small' }, item.detail)));
    fill(view,
      h('h1', {}, heading, h('small', { class: 'muted' }, ` · ${formatDate(today)}${holiday ? ` ${holiday}` : ''}`)),
      empty && checklist(ctx, summary),
      h('div', { class: 'home-grid' },
        todoList('오늘 할 일', todoItems, '지금 챙길 서류가 없습니다.'),
        todoList('오늘 근무', todays.map(({ contract, entry }) => h('li', {},
          h('strong', {}, contract.worker_name), ` ${entry.start_time}~${entry.end_time}`,
          h('span', { class: 'muted small' }, ` ${formatHours(paidMinutes(entry.start_time, entry.end_time, entry.break_minutes))}`),
          !ctx.store && h('span', { class: 'muted small' }, ` · ${contract.store_name}`))),
        '오늘 잡힌 근무가 없습니다.'),
        todoList('서명할 일', waiting, '서명을 기다리는 계약이 없습니다.'),
        todoList('곧 바뀌는 계약 조건', changes, '예정된 변경이 없습니다.'),
        todoList('30일 안에 끝나는 계약', ending, '30일 안에 끝나는 계약이 없습니다.')),
      h('ul', { class: 'stat-grid', 'aria-label': '요약' }, COUNTS.map((c) =>
        h('li', { class: 'stat', dataset: { key: c.key } },
          h('a', { href: `#/${c.screen}?store=${encodeURIComponent(ctx.storeId)}` },
            h('span', { class: 'stat-label' }, c.label),
            h('span', { class: 'stat-value' }, formatNumber(summary[c.key] ?? 0), h('small', {}, c.unit)))))),
      ctx.store && h('p', { class: 'muted small' },
        '근로자 수는 이 매장에 배정된 근로자(퇴직자 포함)입니다. 매장 수는 전체 매장 기준입니다.'));
  },
};
