// The owner's settings: download the whole database as a dated file, restore it from a file
// (with the upload's progress, a clear word of what will be replaced and the result), the remote
// connection to the maker's gateway (online, public address, last contact, attendance alerts),
// the software update (status, notes, install with the download's progress), the automatic daily
// backups (when, the second folder, the last good one and its check), and the backups the program
// keeps in its backup folder.
import { getToken, clearToken } from '../api.js';
import { h, fill, notice, showNotice, showError, clearNotice, withBusy, confirmDialog, formatDateTime, ensureStylesheet } from '../ui.js';
import { inspectionBundleCard } from '../papers_bundle.js';
import { downloadFile } from '../download.js';

const MAX_RESTORE_BYTES = 1073741824;

// 1536 -> "1.5 KB", 3 MiB -> "3.0 MB"
export function formatBytes(bytes) {
  if (!Number.isFinite(bytes)) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024 / 1024 / 1024).toFixed(2)} GB`;
}

const pad = (n) => String(n).padStart(2, '0');

function localStamp(date = new Date()) {
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}-${pad(date.getHours())}${pad(date.getMinutes())}${pad(date.getSeconds())}`;
}

// A file's own time as "2025.03.01 10:15".
function fileTime(milliseconds) {
  if (!milliseconds) return '';
  const d = new Date(milliseconds);
  return `${d.getFullYear()}.${pad(d.getMonth() + 1)}.${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// The download needs the bearer token, so it goes through fetch and a temporary link; the
// server's file name carries the date and time of the copy.
function downloadDatabase() {
  return downloadFile('/api/database/backup', `Tolva-backup-${localStamp()}.db`);
}

// Sends the file as the raw request body; onProgress(fraction) follows the upload. Resolves with
// the server's answer, rejects with its message.
function uploadRestore(file, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/api/database/restore');
    xhr.setRequestHeader('Authorization', `Bearer ${getToken()}`);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.upload.addEventListener('progress', (event) => {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
    });
    xhr.upload.addEventListener('load', () => onProgress(1));
    xhr.addEventListener('load', () => {
      let data = null;
      try {
        data = JSON.parse(xhr.responseText);
      } catch {
        data = null;
      }
      if (xhr.status >= 200 && xhr.status < 300 && data && data.ok) {
        onProgress(1);
        resolve(data);
      } else {
        const message = data && data.error ? data.error : `복원하지 못했습니다. (HTTP ${xhr.status})`;
        reject(Object.assign(new Error(message), { status: xhr.status }));
      }
    });
    xhr.addEventListener('error', () => reject(new Error('업로드가 중단되었습니다. 연결을 확인하고 다시 시도하세요.')));
    xhr.send(file);
  });
}

function downloadCard({ demo }) {
  if (demo) {
    return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-download' },
      h('h2', { id: 'settings-download' }, 'DB 백업 내려받기'),
      h('div', { class: 'notice notice-info' }, '공용 데모에서는 DB를 내려받을 수 없습니다.'));
  }
  const box = notice();
  const button = h('button', { type: 'button', class: 'primary' }, 'DB 백업 내려받기');
  button.addEventListener('click', async () => {
    clearNotice(box);
    try {
      const { name, size } = await withBusy(button, downloadDatabase);
      showNotice(box, 'success', `${name} (${formatBytes(size)}) 파일을 내려받았습니다. 안전한 곳에 보관하세요.`);
    } catch (error) {
      showError(box, error);
    }
  });
  return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-download' },
    h('h2', { id: 'settings-download' }, 'DB 백업 내려받기'),
    h('p', {}, '매장, 근로자, 계약, 근무 기록과 급여 자료가 모두 들어 있는 DB 파일을 이 기기에 저장합니다. 파일 이름에 내려받은 날짜와 시각이 붙습니다.'),
    h('div', { class: 'actions start' }, button),
    box);
}

function restoreCard({ demo, onBackups }) {
  const heading = h('h2', { id: 'settings-restore' }, 'DB 복원');
  if (demo) {
    return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-restore' }, heading,
      h('div', { class: 'notice notice-info' }, '공용 데모에서는 DB 복원 기능을 사용할 수 없습니다.'));
  }
  const box = notice();
  const input = h('input', { type: 'file', id: 'restore-file', accept: '.db,.sqlite,.sqlite3,application/x-sqlite3,application/vnd.sqlite3' });
  const chosen = h('p', { class: 'muted small chosen-file' }, '선택한 파일이 없습니다.');
  const button = h('button', { type: 'button', class: 'danger', disabled: true }, '선택한 파일로 복원');
  const bar = h('progress', { max: 100, value: 0, 'aria-labelledby': 'restore-progress-label' });
  const barLabel = h('span', { id: 'restore-progress-label' }, '');
  const progress = h('div', { class: 'restore-progress', hidden: true }, bar, barLabel);
  // After a restore every session is gone, this page's too: the owner logs in again from here.
  const again = h('div', { class: 'actions start', hidden: true },
    h('button', { type: 'button', class: 'primary', onclick: () => { clearToken(); location.reload(); } }, '다시 로그인'));

  const setProgress = (fraction) => {
    const percent = Math.max(0, Math.min(100, Math.round(fraction * 100)));
    bar.value = percent;
    barLabel.textContent = percent < 100 ? `업로드 중… ${percent}%` : '업로드 100% · 파일을 확인하고 복원하는 중…';
  };

  input.addEventListener('change', () => {
    clearNotice(box);
    progress.hidden = true;
    const file = input.files[0];
    if (!file) {
      chosen.textContent = '선택한 파일이 없습니다.';
      button.disabled = true;
      return;
    }
    chosen.textContent = `${file.name} · ${formatBytes(file.size)}`;
    button.disabled = false;
    if (file.size > MAX_RESTORE_BYTES) {
      showNotice(box, 'error', '복원 파일은 1GB를 초과할 수 없습니다.');
      button.disabled = true;
    }
  });

  button.addEventListener('click', async () => {
    const file = input.files[0];
    if (!file) return;
    clearNotice(box);
    const modified = fileTime(file.lastModified);
    const confirmed = await confirmDialog({
      title: 'DB를 복원할까요?',
      message: `지금 Tolva에 있는 모든 자료(매장, 근로자, 계약, 근무 기록, 급여)가 "${file.name}"`
        + `(${formatBytes(file.size)}${modified ? `, ${modified} 저장` : ''})의 내용으로 바뀝니다. `
        + '지금 자료는 복원 전에 안전 백업으로 먼저 저장됩니다. 복원이 끝나면 모든 기기에서 다시 로그인해야 합니다.',
      confirmText: '복원',
      danger: true,
    });
    if (!confirmed) return;
    progress.hidden = false;
    setProgress(0);
    input.disabled = true;
    try {
      const answer = await withBusy(button, () => uploadRestore(file, setProgress));
      barLabel.textContent = '업로드 100% · 복원 완료';
      showNotice(box, 'success', `${answer.message} 복원 전 자료는 안전 백업 ${answer.safetyBackup}에 저장했습니다.`);
      if (answer.backups && onBackups) onBackups(answer.backups);
      button.hidden = true;
      again.hidden = false;
    } catch (error) {
      barLabel.textContent = bar.value >= 100 ? '업로드 100% · 복원하지 못했습니다' : '업로드가 끝나지 않았습니다';
      showError(box, error);
      input.disabled = false;
    }
  });

  return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-restore' },
    heading,
    h('div', { class: 'notice notice-warning restore-warning' },
      h('strong', {}, '복원하면 지금의 모든 자료가 바뀝니다. '),
      '선택한 백업 파일의 매장, 근로자, 계약, 근무 기록과 급여 자료로 통째로 바뀌고, 지금 자료는 먼저 안전 백업으로 저장됩니다. ',
      '복원이 끝나면 이 기기와 다른 모든 기기에서 다시 로그인해야 합니다.'),
    h('div', { class: 'field' }, h('label', { for: 'restore-file' }, '복원할 DB 파일 (1GB 이하)'), input),
    chosen,
    progress,
    h('div', { class: 'actions start' }, button),
    box,
    again);
}

function remoteCard(state) {
  const rows = [];
  const address = state.remoteUrl || state.remoteSlug;
  let badge;
  if (!state.running) badge = h('span', { class: 'badge badge-muted' }, '개발자 모드에서는 꺼져 있음');
  else if (state.online) badge = h('span', { class: 'badge badge-ok' }, '연결됨');
  else badge = h('span', { class: 'badge badge-danger' }, '연결 안 됨');
  rows.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '상태'), badge));
  rows.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '외부 접속 주소'),
    address
      ? (state.remoteUrl ? h('a', { href: state.remoteUrl, target: '_blank', rel: 'noopener', class: 'remote-url' }, state.remoteUrl)
        : h('span', { class: 'remote-url' }, state.remoteSlug))
      : h('span', { class: 'muted' }, '아직 발급되지 않았습니다')));
  rows.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '마지막 연결'),
    h('span', {}, state.lastSeen ? formatDateTime(state.lastSeen) : '없음')));
  rows.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '출퇴근 텔레그램 알림'),
    h('span', { class: state.alertsEnabled ? 'badge badge-ok' : 'badge badge-muted' }, state.alertsEnabled ? '켜짐' : '꺼짐')));
  return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-remote' },
    h('h2', { id: 'settings-remote' }, '원격 연결'),
    h('p', { class: 'muted' }, '매장 밖에서도 외부 접속 주소로 Tolva를 열 수 있고, 출퇴근 기록이 사장님께 알림으로 전달됩니다.'),
    h('div', { class: 'remote-rows' }, rows),
    state.message && !state.online && state.running ? h('p', { class: 'small muted remote-message' }, state.message) : null);
}

const PHASE_LABELS = { backup: 'DB 백업 중…', download: '설치파일 내려받는 중…', verify: '무결성 확인 중…', done: '설치파일 확인 완료' };

// POST /api/update/install takes as long as the download; its progress is read beside it.
function updateCard(ctx, { demo }) {
  const box = notice();
  const body = h('div', { class: 'update-body' }, h('p', { class: 'muted' }, '업데이트 정보를 확인하는 중…'));
  const card = h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-update' },
    h('h2', { id: 'settings-update' }, '소프트웨어 업데이트'), body, box);

  const bar = h('progress', { max: 100, value: 0, 'aria-labelledby': 'update-progress-label' });
  const barLabel = h('span', { id: 'update-progress-label' }, '');
  const progress = h('div', { class: 'update-progress', hidden: true }, bar, barLabel);

  const showProgress = (p) => {
    const percent = p.total > 0 ? Math.min(100, Math.round((p.received / p.total) * 100)) : 0;
    bar.value = p.phase === 'done' ? 100 : percent;
    const label = PHASE_LABELS[p.phase] || '';
    barLabel.textContent = p.phase === 'download'
      ? `${label} ${percent}%${p.total ? ` (${formatBytes(p.received)} / ${formatBytes(p.total)})` : ''}`
      : label;
  };

  async function install(button, status) {
    clearNotice(box);
    const confirmed = await confirmDialog({
      title: `Tolva ${status.latestVersion}을 설치할까요?`,
      message: '설치 전에 지금 DB를 백업합니다. 설치가 시작되면 Tolva가 잠시 종료되었다가 새 버전으로 다시 시작됩니다.',
      confirmText: '업데이트 설치',
    });
    if (!confirmed) return;
    progress.hidden = false;
    showProgress({ phase: 'backup', received: 0, total: 0 });
    let polling = true;
    const poll = async () => {
      while (polling) {
        try { showProgress(await ctx.api.get('/api/update/progress')); } catch { /* the next answer will tell */ }
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
    };
    poll();
    try {
      const answer = await withBusy(button, () => ctx.api.post('/api/update/install'));
      polling = false;
      showProgress({ phase: 'done', received: 1, total: 1 });
      showNotice(box, 'success', `${answer.message} (백업: ${answer.backup})`);
      button.hidden = true;
    } catch (error) {
      polling = false;
      try { showProgress(await ctx.api.get('/api/update/progress')); } catch { /* keep what is shown */ }
      showError(box, error);
    }
  }

  (async () => {
    let status;
    try {
      status = await ctx.api.get('/api/update/status');
    } catch (error) {
      fill(body, h('p', {}, '업데이트 정보를 확인하지 못했습니다.'), h('p', { class: 'small muted' }, error.message));
      return;
    }
    const notes = (status.notes || []).length
      ? h('ul', { class: 'update-notes' }, status.notes.map((n) => h('li', {}, n))) : null;
    const versions = h('div', { class: 'remote-rows' },
      h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '현재 버전'), h('strong', {}, status.currentVersion)),
      h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '최신 버전'), h('strong', {}, status.latestVersion || '-')));
    if (status.reachable === false) {
      fill(body, versions, h('p', { class: 'update-state' }, status.message));
      return;
    }
    if (!status.available) {
      fill(body, versions, h('p', { class: 'update-state' }, '최신 버전을 사용 중입니다.'));
      return;
    }
    const button = h('button', { type: 'button', class: 'primary' }, '업데이트 설치');
    button.addEventListener('click', () => install(button, status));
    fill(body, versions,
      h('p', { class: 'update-state' }, h('strong', {}, `새 버전 ${status.latestVersion}이 있습니다.`),
        status.required ? h('span', { class: 'badge badge-danger' }, '필수') : null,
        status.publishedAt ? h('span', { class: 'muted small' }, ` ${formatDateTime(status.publishedAt)} 배포`) : null),
      notes,
      demo ? h('div', { class: 'notice notice-info' }, '공용 데모에서는 업데이트를 설치할 수 없습니다.') : null,
      !demo && !status.automaticInstallSupported
        ? h('p', { class: 'small muted' }, '자동 설치는 설치된 Windows용 Tolva에서만 됩니다. 이 PC에서는 DB 백업과 설치파일 확인까지 진행합니다.')
        : null,
      progress,
      demo ? null : h('div', { class: 'actions start' }, button));
  })();
  return card;
}

// The backups Tolva makes by itself: when, the second folder, the last good backup and its check.
function automaticCard(ctx, state) {
  const heading = h('h2', { id: 'settings-automatic' }, '자동 백업');
  const section = (...children) => h('section', { class: 'card settings-card automatic-card', 'aria-labelledby': 'settings-automatic' },
    heading, ...children);
  if (!state) {
    return section(h('div', { class: 'notice notice-info' }, '공용 데모에서는 자동 백업을 하지 않습니다.'));
  }
  const box = notice();
  const rows = h('div', { class: 'remote-rows automatic-rows' });
  const showState = (st) => {
    const good = st.lastGood;
    const attempt = st.lastAttempt;
    const copy = st.lastCopy;
    const list = [];
    list.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '마지막 정상 백업'),
      good
        ? h('span', { class: 'automatic-good' }, `${formatDateTime(good.madeAt)} · ${formatBytes(good.size)}`)
        : h('span', { class: 'badge badge-danger' }, '없음')));
    list.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '파일 검사'),
      good && good.check === 'ok'
        ? h('span', { class: 'badge badge-ok' }, '정상 (integrity_check)')
        : h('span', { class: 'badge badge-muted' }, '검사한 백업 없음')));
    if (attempt && !attempt.ok) {
      list.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '마지막 시도'),
        h('span', { class: 'badge badge-danger' }, `${formatDateTime(attempt.at)} 실패`)));
    }
    list.push(h('div', { class: 'remote-row' }, h('span', { class: 'muted' }, '두 번째 폴더'),
      !st.secondFolder
        ? h('span', { class: 'muted' }, '정하지 않음')
        : copy && copy.folder === st.secondFolder
          ? h('span', { class: copy.ok ? 'badge badge-ok' : 'badge badge-danger' },
            `${formatDateTime(copy.at)} ${copy.ok ? '복사됨' : '복사 실패'}`)
          : h('span', { class: 'muted' }, '아직 복사하지 않음')));
    fill(rows, list);
    const problems = [];
    if (attempt && !attempt.ok && attempt.message) problems.push(attempt.message);
    if (st.secondFolderFailed && copy && copy.message) problems.push(copy.message);
    if (st.stale && !problems.length) problems.push('최근 7일 안에 검사를 마친 백업이 없습니다.');
    fill(warnings, problems.map((text) => h('div', { class: 'notice notice-error', role: 'alert' }, text)));
  };
  const warnings = h('div', { class: 'automatic-warnings' });

  const startRadio = h('input', { type: 'radio', name: 'schedule', value: 'start', id: 'automatic-start', checked: state.schedule !== 'hour' });
  const hourRadio = h('input', { type: 'radio', name: 'schedule', value: 'hour', id: 'automatic-hour', checked: state.schedule === 'hour' });
  const hour = h('select', { id: 'automatic-hour-of-day', 'aria-label': '자동 백업 시각' },
    Array.from({ length: 24 }, (_, n) => h('option', { value: String(n) }, `${n}시`)));
  hour.value = String(state.hour || 0);
  const syncHour = () => { hour.disabled = !hourRadio.checked; };
  startRadio.addEventListener('change', syncHour);
  hourRadio.addEventListener('change', syncHour);
  syncHour();
  const folder = h('input', { type: 'text', id: 'automatic-folder', value: state.secondFolder || '', autocomplete: 'off',
    placeholder: '예: E:\\Tolva-백업', 'aria-describedby': 'automatic-folder-hint' });
  const save = h('button', { type: 'button', class: 'primary' }, '자동 백업 설정 저장');
  const now = h('button', { type: 'button', class: 'secondary' }, '지금 백업');

  save.addEventListener('click', async () => {
    clearNotice(box);
    try {
      const answer = await withBusy(save, () => ctx.api.post('/api/backup-settings', {
        schedule: hourRadio.checked ? 'hour' : 'start', hour: Number(hour.value), secondFolder: folder.value.trim() }));
      showState(answer);
      showNotice(box, 'success', '자동 백업 설정을 저장했습니다.');
    } catch (error) {
      showError(box, error);
    }
  });
  now.addEventListener('click', async () => {
    clearNotice(box);
    try {
      const answer = await withBusy(now, () => ctx.api.post('/api/backup-now'));
      showState(answer);
      showNotice(box, answer.secondFolderFailed ? 'warning' : 'success',
        `${answer.lastGood.name} 백업을 만들고 검사했습니다.${answer.secondFolderFailed ? ' 두 번째 폴더에는 복사하지 못했습니다.' : ''}`);
    } catch (error) {
      showError(box, error);
    }
  });
  showState(state);

  return section(
    h('p', { class: 'muted' }, `하루에 한 번 스스로 백업하고 검사합니다. 최근 ${state.keptDaily}일과 최근 ${state.keptMonthly}개월(달마다 마지막 것)의 자동 백업을 남깁니다.`),
    warnings,
    rows,
    h('fieldset', { class: 'automatic-when' },
      h('legend', {}, '백업하는 때'),
      h('label', { for: 'automatic-start' }, startRadio, ' 그날 처음 켤 때'),
      h('span', { class: 'automatic-hour' },
        h('label', { for: 'automatic-hour' }, hourRadio, ' 정한 시각'), hour)),
    h('div', { class: 'field' }, h('label', { for: 'automatic-folder' }, '두 번째 백업 폴더 (USB, 네트워크 폴더)'), folder,
      h('small', { class: 'hint', id: 'automatic-folder-hint' }, '백업할 때마다 이 폴더에도 복사합니다. 비워 두면 복사하지 않습니다.')),
    h('div', { class: 'actions start' }, save, now),
    box);
}

function backupsCard(listing, demo) {
  if (demo) {
    return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-backups' },
      h('h2', { id: 'settings-backups' }, '보관 중인 백업'),
      h('div', { class: 'notice notice-info' }, '공용 데모에서는 백업 목록을 볼 수 없습니다.'));
  }
  const backups = listing.backups || [];
  return h('section', { class: 'card settings-card', 'aria-labelledby': 'settings-backups' },
    h('h2', { id: 'settings-backups' }, '보관 중인 백업'),
    h('p', { class: 'muted' }, '매일 만드는 자동 백업(daily-…)은 정해진 만큼만 남고, 복원하기 전과 새 버전을 처음 실행하기 전의 백업은 지워지지 않고 쌓입니다.'),
    listing.folder && !demo && h('p', { class: 'small backup-folder' }, '보관 위치: ', h('code', {}, listing.folder)),
    backups.length
      ? h('ul', { class: 'backup-list' }, backups.map((b) => h('li', {},
        h('span', { class: 'backup-name' }, b.name),
        h('span', { class: 'muted small' }, `${formatDateTime(b.modifiedAt)} · ${formatBytes(b.size)}`))))
      : h('p', { class: 'muted empty-backups' }, '아직 보관 중인 백업이 없습니다.'));
}

export default {
  id: 'settings',
  title: '설정',

  async render(view, ctx) {
    ensureStylesheet('settings');
    // The public demo keeps its backups and their folder to itself.
    const demo = await ctx.api.get('/api/demo/status').catch(() => ({ enabled: false }));
    const [listing, remote, automatic] = await Promise.all([
      demo.enabled ? null : ctx.api.get('/api/database/backups'),
      ctx.api.get('/api/remote-connector/status').catch(() => null),
      ctx.api.get('/api/backup-settings').catch(() => null),
    ]);
    fill(view,
      h('h1', {}, '설정'),
      h('p', { class: 'muted' }, 'Tolva의 자료를 파일로 내려받아 보관하고 되돌리며, 원격 연결과 업데이트를 확인합니다.'),
      h('div', { class: 'settings-grid' },
        automaticCard(ctx, automatic),
        downloadCard({ demo: Boolean(demo.enabled) }),
        restoreCard({ demo: Boolean(demo.enabled), onBackups: (backups) => {
          const card = view.querySelector('section[aria-labelledby="settings-backups"]');
          if (card) card.replaceWith(backupsCard({ ...listing, backups }, Boolean(demo.enabled)));
        } }),
        remote ? remoteCard(remote) : null,
        updateCard(ctx, { demo: Boolean(demo.enabled) }),
        ctx.stores.length ? inspectionBundleCard(ctx) : null,
        backupsCard(listing, Boolean(demo.enabled))));
  },
};
