// The work schedule: a store's week (every worker's shifts side by side, and each day's shifts as
// bars across the day with the public holidays marked), a contract's month calendar (generate
// from the contract's pattern after a preview of what changes; edit, delete or add a day; the days
// edited by hand marked; paid hours per day and month) and the store's shift templates.
// Routes: #/schedule (week, ?week=), #/schedule/month[/<contractId>] (?month=), #/schedule/templates.
import { h, fill, ensureStylesheet } from '../ui.js';
import { renderWeek } from './schedule_week.js';
import { renderMonth } from './schedule_month.js';
import { renderTemplates } from './schedule_templates.js';

const TABS = [
  { id: 'week', label: '주간 근무표' },
  { id: 'month', label: '계약별 월간 근무표' },
  { id: 'templates', label: '매장 기본 시간표' },
];

// ---- the screen ---------------------------------------------------------------------------------

export default {
  id: 'schedule',
  title: '근무표',

  async render(view, ctx) {
    ensureStylesheet('schedule');
    const tab = TABS.some((t) => t.id === ctx.params[0]) ? ctx.params[0] : 'week';
    const body = h('div', { class: 'schedule-body' });
    fill(view,
      h('div', { class: 'screen-head' }, h('h1', {}, '근무표')),
      h('nav', { class: 'tabs', 'aria-label': '근무표 보기' }, TABS.map((t) =>
        h('a', { class: `tab${t.id === tab ? ' active' : ''}`, href: `#/schedule/${t.id}`,
          'aria-current': t.id === tab ? 'page' : null }, t.label))),
      body);
    if (tab === 'month') await renderMonth(body, ctx);
    else if (tab === 'templates') await renderTemplates(body, ctx);
    else await renderWeek(body, ctx);
  },
};
