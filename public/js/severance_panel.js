// The severance estimate of one worker: whether it is owed, the average wage and the estimate,
// each with its formula, always marked as an estimate. Shown from the workers screen and in the
// resignation dialog (with the letter's retirement date as the last day).
//   severancePanel(ctx, workerId, { storeId, lastDay })  an element that fills itself
//   openSeveranceDialog(ctx, worker)
import { h, fill, notice, showError, showNotice, withBusy, formatWon, formatDate } from './ui.js';

const won2 = (value) => `${Number(value || 0).toLocaleString('ko-KR', { maximumFractionDigits: 2 })}원`;

function row(label, value, formula) {
  return h('div', { class: 'severance-row' },
    h('dt', {}, label),
    h('dd', {}, h('strong', {}, value), formula && h('div', { class: 'muted small severance-formula' }, formula)));
}

export function severancePanel(ctx, workerId, { storeId = '', lastDay = '' } = {}) {
  const box = notice();
  const body = h('div', {}, h('p', { class: 'muted' }, '퇴직금을 계산하는 중…'));
  const panel = h('section', { class: 'severance-panel', 'aria-label': '퇴직금 예상' }, box, body);
  (async () => {
    let s;
    try {
      s = await ctx.api.get(`/api/workers/${encodeURIComponent(workerId)}/severance`, { storeId, lastDay });
    } catch (error) {
      fill(body);
      showError(box, error);
      return;
    }
    const f = s.formulas || {};
    const paid = s.paidAt ? h('p', { class: 'notice notice-success' }, `퇴직금 지급 완료로 기록됨 (${formatDate(s.paidAt.slice(0, 10))})`) : null;
    const markPaid = s.eligible && !s.assumedLastDay && !s.paidAt
      ? h('button', { type: 'button', class: 'secondary small', onclick: async (event) => {
        try {
          await withBusy(event.currentTarget, () => ctx.api.post(`/api/workers/${encodeURIComponent(workerId)}/severance-paid`));
          showNotice(box, 'success', '퇴직금 지급을 기록했습니다. 시작 화면의 지급 기한 알림이 사라집니다.');
          event.target.remove();
        } catch (error) {
          showError(box, error);
        }
      } }, '퇴직금 지급 완료로 기록')
      : null;
    fill(body,
      h('h3', {}, '퇴직금 ', h('span', { class: 'badge' }, '예상액')),
      h('p', { class: s.eligible ? 'severance-verdict yes' : 'severance-verdict no' },
        s.eligible ? '퇴직금 지급 대상입니다.' : `퇴직금 지급 대상이 아닙니다. ${s.reason}`),
      h('p', { class: 'muted small' }, s.assumedLastDay
        ? `오늘(${formatDate(s.lastDay)}) 퇴직한다고 가정한 예상입니다.`
        : `퇴직일 ${formatDate(s.lastDay)} 기준 · 지급 기한 ${formatDate(s.dueDate)} (퇴직 후 14일 이내)`),
      h('dl', { class: 'severance-figures' },
        row('계속근로기간', `${formatDate(s.hireDate)}부터 ${Number(s.serviceDays).toLocaleString('ko-KR')}일`, f.service),
        row('주 평균 소정근로시간', `${s.lastFourWeeksWeeklyHours}시간`, f.hours),
        row('1일 평균임금(최근 3개월)', won2(s.averageDailyWage), f.average),
        row('1일 통상임금', won2(s.ordinaryDailyWage), f.ordinary),
        row('퇴직금 예상액', s.eligible ? formatWon(s.estimate) : '해당 없음', f.estimate)),
      h('p', { class: 'muted small' },
        '확정 급여명세서의 실제 지급액으로 계산한 예상액입니다. 상여금·연차수당 등 급여명세서 밖의 임금은 들어 있지 않으니 지급 전에 확인하세요.'),
      paid, markPaid);
  })();
  return panel;
}

export function openSeveranceDialog(ctx, worker) {
  ensureSeveranceStyles();
  const dialog = h('dialog', { class: 'dialog severance-dialog', 'aria-labelledby': 'severance-dialog-title' });
  fill(dialog, h('h2', { id: 'severance-dialog-title' }, `퇴직금 · ${worker.name}`),
    severancePanel(ctx, worker.id, { storeId: ctx.storeId }),
    h('div', { class: 'actions' }, h('button', { type: 'button', class: 'primary', onclick: () => dialog.close() }, '닫기')));
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
}

export function ensureSeveranceStyles() {
  if (document.querySelector('link[href="css/records.css"]')) return;
  document.head.append(h('link', { rel: 'stylesheet', href: 'css/records.css' }));
}
