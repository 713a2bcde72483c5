// The settings card that builds a store's inspection bundle: one ZIP of the last three years'
// papers (signed contracts with their evidence, issued wage statements, the register of workers,
// the wage ledgers and attendance records per month, an index page), built by the server in the
// background while a progress bar follows it, then downloaded.
//   inspectionBundleCard(ctx)
import { h, fill, field, notice, showNotice, showError, clearNotice, withBusy } from './ui.js';
import { downloadFile } from './download.js';
import { ensureSeveranceStyles } from './severance_panel.js';

const formatBytes = (n) => (n >= 1048576 ? `${(n / 1048576).toFixed(1)} MB` : `${Math.max(1, Math.round(n / 1024))} KB`);

export function inspectionBundleCard(ctx) {
  ensureSeveranceStyles();
  const box = notice();
  const storeField = field({
    label: '매장', name: 'bundleStore', type: 'select', value: ctx.storeId || ctx.stores[0]?.id || '',
    options: ctx.stores.map((s) => ({ value: s.id, label: s.store_name })),
  });
  const bar = h('progress', { max: 100, value: 0, 'aria-labelledby': 'bundle-progress-label' });
  const label = h('span', { id: 'bundle-progress-label', 'aria-live': 'polite' }, '');
  const progress = h('div', { class: 'bundle-progress', hidden: true }, bar, label);
  const start = h('button', { type: 'button', class: 'primary' }, '제출자료 묶음 만들기');
  const get = h('button', { type: 'button', class: 'secondary', hidden: true }, '내려받기');
  let readyId = '';

  get.addEventListener('click', () => withBusy(get, async () => {
    try {
      const { name, size } = await downloadFile(`/api/inspection-bundles/${encodeURIComponent(readyId)}/download`, 'inspection-bundle.zip');
      showNotice(box, 'success', `‘${name}’(${formatBytes(size)})을 내려받았습니다.`);
    } catch (error) {
      showError(box, error);
    }
  }));

  start.addEventListener('click', () => withBusy(start, async () => {
    clearNotice(box);
    get.hidden = true;
    const storeId = storeField.querySelector('select').value;
    if (!storeId) {
      showError(box, new Error('매장을 먼저 등록하세요.'));
      return;
    }
    try {
      let job = await ctx.api.post('/api/inspection-bundles', { storeId });
      progress.hidden = false;
      while (job.status === 'building') {
        bar.value = Math.round((job.progress || 0) * 100);
        label.textContent = `만드는 중… ${bar.value}%${job.step ? ` (${job.step})` : ''}`;
        await new Promise((resolve) => setTimeout(resolve, 400));
        job = await ctx.api.get(`/api/inspection-bundles/${encodeURIComponent(job.id)}`);
      }
      if (job.status === 'failed') throw new Error(job.error || '제출자료 묶음을 만들지 못했습니다.');
      bar.value = 100;
      label.textContent = `완료 · 파일 ${job.fileCount}개 · ${formatBytes(job.sizeBytes)}`;
      readyId = job.id;
      get.hidden = false;
      get.focus();
    } catch (error) {
      showError(box, error);
    }
  }));

  return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-bundle' },
    h('h2', { id: 'settings-bundle' }, '근로감독 제출자료'),
    h('p', { class: 'muted' }, '최근 3년의 서명된 근로계약서와 서명 근거, 교부한 임금명세서, 근로자명부, 월별 임금대장과 출퇴근 기록을 목록 페이지와 함께 ZIP 파일 하나로 묶습니다.'),
    storeField, progress, box,
    h('div', { class: 'actions' }, start, get));
}
