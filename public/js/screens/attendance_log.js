// The owner's attendance screen: the latest records of the chosen store (or of every store),
// a way to the counter page, and a code the owner can show from this screen when the counter
// is not running.
import { h, fill, notice, showError, dataTable, withBusy } from '../ui.js';

const ACTIONS = { clock_in: '출근', clock_out: '퇴근' };
const SOURCES = { mobile: '휴대폰', temporary_login: '1회 본인인증', owner_backup: '사장님 대체 기록' };
const REASONS = {
  substitute: '대타근무',
  extra: '추가근무',
  late_clock: '미기록/늦은 기록',
  abnormal: '비정상 사유',
  device_unavailable: '휴대폰 불가·사장님 대체 기록',
};

function when(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})/.exec(String(iso || ''));
  return m ? `${m[1]}.${m[2]}.${m[3]} ${m[4]}` : String(iso || '');
}

export default {
  id: 'attendance-log',
  title: '출퇴근 기록',

  async render(view, ctx) {
    const box = notice();
    const list = h('div', {});
    const codeArea = h('div', { class: 'attendance-code', hidden: true, style: { marginBottom: '16px' } });
    let codeTimer = null;

    async function load() {
      const rows = await ctx.api.get('/api/attendance-logs', { storeId: ctx.storeId });
      fill(list, dataTable({
        rows,
        empty: '아직 출퇴근 기록이 없습니다.',
        columns: [
          { label: '시각', class: 'nowrap', value: (r) => when(r.recorded_at) },
          !ctx.storeId && { label: '매장', value: (r) => r.store_name },
          { label: '근로자', value: (r) => h('strong', {}, r.worker_name) },
          { label: '구분', class: 'nowrap', value: (r) => ACTIONS[r.action] || r.action },
          { label: '방식', class: 'nowrap', value: (r) => SOURCES[r.source] || r.source },
          { label: '사유', value: (r) => REASONS[r.reason_type] || '' },
          { label: '메모', value: (r) => r.memo || '' },
          { label: '계약', value: (r) => r.contract_title ?? h('span', { class: 'muted' }, '없음') },
        ].filter(Boolean),
      }));
    }

    async function showCode(button) {
      if (!ctx.storeId) return;
      const code = await withBusy(button, () => ctx.api.post('/api/attendance-qr', { storeId: ctx.storeId }));
      clearInterval(codeTimer);
      const left = h('span', {});
      const started = Date.now();
      const tick = () => {
        const seconds = Math.max(0, 14 - Math.floor((Date.now() - started) / 1000));
        left.textContent = seconds ? `${seconds}초 동안 쓸 수 있습니다.` : '시간이 지났습니다. 새 QR을 만드세요.';
        image.hidden = !seconds;
        if (!seconds || !view.isConnected) clearInterval(codeTimer);
      };
      const image = h('img', { src: code.qrDataUrl, alt: '출퇴근 QR 코드', width: 240, height: 240,
        style: { imageRendering: 'pixelated' } });
      fill(codeArea, h('div', { class: 'card' },
        h('h2', {}, `${code.storeName} 출퇴근 QR`), image, h('p', { class: 'muted small' }, left)));
      codeArea.hidden = false;
      tick();
      codeTimer = setInterval(tick, 500);
    }

    const codeButton = h('button', { type: 'button', class: 'secondary', disabled: !ctx.storeId,
      title: ctx.storeId ? null : '위쪽에서 매장을 고르세요.' }, '이 화면에서 QR 보이기');
    codeButton.addEventListener('click', async () => {
      try {
        await showCode(codeButton);
      } catch (error) {
        showError(box, error);
      }
    });

    fill(view,
      h('div', { class: 'screen-head' },
        h('h1', {}, '출퇴근 기록', h('small', { class: 'muted' }, ctx.store ? ` · ${ctx.store.store_name}` : ' · 전체 매장')),
        h('div', { class: 'actions' },
          codeButton,
          h('a', { class: 'header-link', href: 'counter.html', target: '_blank', rel: 'noopener' }, '카운터 화면 열기'))),
      h('p', { class: 'muted' }, '최근 20건입니다. 근로자의 등록 휴대폰 초기화는 근로자 화면에서 할 수 있습니다.'),
      box,
      codeArea,
      list);
    await load();
  },
};
