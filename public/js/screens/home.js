// The start screen: the counts of the chosen store (or of all stores) and where to go next.
import { h, fill, formatNumber } from '../ui.js';

const COUNTS = [
  { key: 'stores', label: '매장', unit: '곳', screen: 'stores' },
  { key: 'workers', label: '근무자', unit: '명', screen: 'workers' },
  { key: 'contracts', label: '근로계약', unit: '건', screen: 'contracts' },
  { key: 'entries', label: '근무 일정', unit: '건', screen: 'schedule' },
  { key: 'payslips', label: '급여 명세', unit: '건', screen: 'payroll' },
];

export default {
  id: 'home',
  title: '시작',

  async render(view, ctx) {
    const summary = await ctx.api.get('/api/summary', { storeId: ctx.storeId });
    const heading = ctx.store ? `${ctx.store.store_name} 현황` : '전체 매장 현황';

    fill(view,
      h('h1', {}, heading),
      !ctx.stores.length && h('div', { class: 'callout' },
        h('p', {}, '아직 등록된 매장이 없습니다. 매장을 먼저 등록하면 근무자와 계약을 관리할 수 있습니다.'),
        h('button', { type: 'button', class: 'primary', onclick: () => ctx.go('stores', 'new') }, '매장 등록')),
      h('ul', { class: 'stat-grid', 'aria-label': '요약' }, COUNTS.map((c) =>
        h('li', { class: 'stat', dataset: { key: c.key } },
          h('a', { href: `#/${c.screen}` },
            h('span', { class: 'stat-label' }, c.label),
            h('span', { class: 'stat-value' }, formatNumber(summary[c.key] ?? 0), h('small', {}, c.unit)))))),
      ctx.store && h('p', { class: 'muted small' },
        '근무자 수는 이 매장에 배정된 근무자(퇴직자 포함)입니다. 매장 수는 전체 매장 기준입니다.'));
  },
};
