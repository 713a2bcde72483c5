// The start screen's severance block: severance coming due (retirement + 14 days, until the
// owner marks it paid) and workers who complete one year of service within 30 days.
//   startReminders(ctx, todoList)  a list card filled from GET /api/start-reminders
import { h, formatDate, formatWon } from './ui.js';

export async function startReminders(ctx, todoList) {
  let data;
  try {
    data = await ctx.api.get('/api/start-reminders');
  } catch {
    return null;
  }
  const mine = (item) => !ctx.storeId || item.storeId === ctx.storeId;
  const workersLink = (text) => h('a', { href: `#/workers?store=${encodeURIComponent(ctx.storeId)}` }, text);
  const items = [
    ...data.severanceDue.filter(mine).map((d) => h('li', { class: d.overdue ? 'overdue' : '' },
      workersLink(`${d.workerName} 퇴직금 지급`),
      h('span', { class: 'muted small' }, ` ${formatDate(d.dueDate)}까지${d.overdue ? ' (기한 지남)' : ''} · 예상 ${formatWon(d.estimate)}`))),
    ...data.anniversaries.filter(mine).map((a) => h('li', {},
      workersLink(`${a.workerName} 근속 1년`),
      h('span', { class: 'muted small' }, ` ${formatDate(a.oneYearOn)} (${a.daysLeft}일 남음) · ${
        a.weeklyHours !== null && a.weeklyHours < 15
          ? `최근 주 ${a.weeklyHours}시간: 주 15시간 미만이면 퇴직금 대상이 아닙니다`
          : '이후 퇴직하면 퇴직금 대상'}`))),
  ];
  return todoList('퇴직금·근속 1년', items, '지급할 퇴직금이나 30일 안에 근속 1년이 되는 근로자가 없습니다.');
}
