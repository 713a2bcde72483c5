// From attendance to pay in Chromium: a month of clock records for two workers, the owner's
// month view, the review of one day (a forgotten clock-out completed and confirmed), the
// approval of a week's weekly holiday pay, and the payroll screen whose confirmed statement
// follows; the worker's own hours page on a phone. The server's clock stands at 20 June 2025.
// Everything else is made through the API; the month's clock records are not: the clock-in
// endpoint records the present moment only, and these lie on the days before it, so they are
// written into the database in the form that endpoint stores them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertNoPageErrors, writeRows } from './support.mjs';

let suite;
let server;
let api;
let store;
const workers = {};
const contracts = {};

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

function weekdaysOfJune(upTo) {
  const days = [];
  for (let d = 2; d <= upTo; d += 1) {
    const day = new Date(Date.UTC(2025, 5, d)).getUTCDay();
    if (day !== 0 && day !== 6) days.push(`2025-06-${String(d).padStart(2, '0')}`);
  }
  return days;
}

// One counter session per record, as the clock-in endpoint makes them; past moments, which no
// request can record.
function recordAttendance(rows) {
  const sql = [];
  rows.forEach(([worker, action, at], i) => {
    const session = `attqr_page${i}`;
    sql.push(`INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) VALUES ('${session}', '${store}', 'tok${i}', '${at}', 1, '${at.slice(0, 19)}');`);
    sql.push(`INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, qr_session_id, source, user_agent, remote_addr) VALUES ('att_page${i}', '${store}', '${workers[worker]}', '${contracts[worker]}', '${at.slice(0, 10)}', '${action}', '${at}', '${session}', 'mobile', 'page test', '127.0.0.1');`);
  });
  writeRows(server, sql);
}

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2025-06-20T10:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', { storeName: '급여점' })).id;
  const pattern = {};
  for (const key of ['0', '1', '2', '3', '4']) pattern[key] = { enabled: true, start: '09:00', end: '13:00', breakMinutes: 0 };
  for (const [name, phone] of [['김하나', '010-2222-3333'], ['박두리', '']]) {
    workers[name] = (await api('POST', '/api/workers', { storeId: store, name, phone })).id;
    contracts[name] = (await api('POST', '/api/contracts', {
      storeId: store, workerId: workers[name], title: '평일 오전', startDate: '2025-05-01', hourlyWage: 10000,
      weeklyHolidayPayDay: 'sun', weeklyPattern: pattern,
    })).id;
    await api('POST', '/api/generate-schedule', { contractId: contracts[name], fromDate: '2025-05-26', toDate: '2025-06-30' });
  }
  // Every weekday up to the 19th: 김하나 forgets to clock out on the 11th, 박두리 is late on the 10th.
  const rows = [];
  for (const day of weekdaysOfJune(19)) {
    rows.push(['김하나', 'clock_in', `${day}T08:57:00+09:00`]);
    if (day !== '2025-06-11') rows.push(['김하나', 'clock_out', `${day}T13:01:00+09:00`]);
    rows.push(['박두리', 'clock_in', day === '2025-06-10' ? `${day}T09:20:00+09:00` : `${day}T08:55:00+09:00`]);
    rows.push(['박두리', 'clock_out', `${day}T13:00:00+09:00`]);
  }
  recordAttendance(rows);
});
after(() => suite?.close());

async function openAs(page, hash) {
  await loginAsOwner(page, server);
  await page.locator('#store-select').selectOption({ label: '급여점' });
  await page.goto(server.url(`/${hash}`));
  await page.locator('#screen-attendance, #screen-payroll').first().waitFor();
}

function dayCell(page, worker, date) {
  return page.locator(`.att-card[data-worker="${worker}"] .cal-day[data-date="${date}"]`);
}

async function confirmedTotal(page) {
  await page.goto(server.url('/#/payroll?month=2025-06'));
  const card = page.locator('.pay-card[data-worker="김하나"] .stmt[data-type="confirmed"] .gross');
  await card.waitFor();
  return card.textContent();
}

async function noSidewaysScroll(page) {
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `page is ${width}px wide on a 390px phone`);
}

test('the owner reviews a day, approves a week and the confirmed statement follows', async () => {
  const page = await suite.newPage();
  await openAs(page, '#/attendance?month=2025-06');
  await dayCell(page, '김하나', '2025-06-11').waitFor();
  assert.equal(await dayCell(page, '김하나', '2025-06-11').getAttribute('data-status'), 'missing_clock_out');
  assert.equal(await dayCell(page, '박두리', '2025-06-10').getAttribute('data-status'), 'late');
  assert.equal(await dayCell(page, '김하나', '2025-06-23').getAttribute('data-status'), 'scheduled');
  const week = page.locator('.att-card[data-worker="김하나"] .cal-week[data-week="2025-06-09"]');
  assert.equal(await week.getAttribute('data-week-status'), 'review');
  await dayCell(page, '김하나', '2025-06-11').click();
  await page.locator('.day-panel').getByText('퇴근 미기록').waitFor();
  await screenshot(page, 'attendance-month-1366');

  // Review: draft the month from the records, complete the 11th and confirm the week of the 9th.
  await page.getByRole('link', { name: '실제 근무 확인' }).click();
  await page.getByLabel('계약').selectOption({ label: '김하나 · 평일 오전' });
  await page.getByLabel('조회 월').fill('2025-06');
  await page.getByLabel('조회 월').dispatchEvent('change');
  await page.getByRole('button', { name: '출퇴근 기록 반영' }).click();
  await page.getByText('새로 14건').waitFor();
  const eleventh = page.locator('.review-card[data-date="2025-06-11"]');
  assert.match(await eleventh.textContent(), /09:00~13:00.*08:57~--:--/);
  await eleventh.getByRole('button', { name: '시간 수정' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('종료').fill('13:00');
  await dialog.getByLabel('확인 상태').selectOption('confirmed');
  await dialog.getByRole('button', { name: '저장' }).click();
  await page.locator('.review-card[data-date="2025-06-11"].ap-confirmed').waitFor();
  assert.match(await page.locator('.review-card[data-date="2025-06-11"]').textContent(), /08:57~13:00.*수정함/);
  for (const date of ['2025-06-09', '2025-06-10', '2025-06-12', '2025-06-13']) {
    await page.locator(`.review-card[data-date="${date}"]`).getByRole('button', { name: '확정' }).click();
    await page.locator(`.review-card[data-date="${date}"].ap-confirmed`).waitFor();
  }
  await screenshot(page, 'attendance-review-1366');

  // Five confirmed days as clocked (08:57~13:01, the 11th to 13:00: 1,219 minutes, priced per day)
  // and the weekly holiday pay of their ended week (1,200 scheduled minutes / 5 = 40,000 won).
  assert.equal(await confirmedTotal(page), '243,168원');

  // The week of the 16th has not ended: the owner approves its weekly holiday pay anyway.
  await page.goto(server.url('/#/attendance?month=2025-06'));
  await page.locator('.att-card[data-worker="김하나"] .cal-week[data-week="2025-06-16"]').click();
  const decision = page.getByRole('dialog');
  await decision.getByLabel('판정').selectOption('approved');
  await decision.getByLabel('사유').fill('계속 근무 확인');
  await decision.getByRole('button', { name: '저장' }).click();
  await page.getByText('급여를 다시 계산했습니다: 2025-06').waitFor();
  await page.locator('.att-card[data-worker="김하나"] .cal-week[data-week="2025-06-16"][data-week-status="eligible"]').waitFor();

  assert.equal(await confirmedTotal(page), '283,168원');
  await page.locator('.chart .bar-row', { hasText: '김하나' }).waitFor();
  await screenshot(page, 'payroll-1366');
  assertNoPageErrors(page);
});

test('on a phone the month, the statements and the worker\'s own hours fit the screen', async () => {
  const page = await suite.newPage(PHONE);
  await openAs(page, '#/attendance?month=2025-06');
  await dayCell(page, '박두리', '2025-06-10').waitFor();
  await noSidewaysScroll(page);
  await screenshot(page, 'attendance-month-390');
  await page.goto(server.url('/#/payroll?month=2025-06'));
  await page.getByRole('button', { name: '다시 계산' }).click();
  await page.getByText('2개 계약의 급여를 다시 계산했습니다.').waitFor();
  await page.locator('.pay-card[data-worker="박두리"]').waitFor();
  await noSidewaysScroll(page);
  await screenshot(page, 'payroll-390');
  assertNoPageErrors(page);

  const phone = await suite.newPage(PHONE);
  await phone.goto(server.url('/worker.html'));
  await phone.getByLabel('휴대폰 번호 또는 이름').fill('01022223333');
  await phone.getByLabel('비밀번호').fill('3333t!');
  await phone.getByRole('button', { name: '로그인' }).click();
  // The first login replaces the first password before anything else.
  await phone.getByLabel('지금 비밀번호').fill('3333t!');
  await phone.getByLabel('새 비밀번호', { exact: true }).fill('하나둘셋넷');
  await phone.getByLabel('새 비밀번호 확인').fill('하나둘셋넷');
  await phone.getByRole('button', { name: '비밀번호 변경' }).click();
  await phone.getByText('김하나님의 근무시간').waitFor();
  await phone.getByLabel('조회 월').fill('2025-06');
  await phone.getByLabel('조회 월').dispatchEvent('change');
  await phone.locator('.hour-item[data-date="2025-06-30"]').waitFor();
  assert.match(await phone.locator('.hour-item[data-date="2025-06-02"]').textContent(), /급여점.*예정 09:00~13:00 \(4시간\).*기록 08:57~13:01 \(4시간 4분\)/);
  await noSidewaysScroll(phone);
  await screenshot(phone, 'worker-hours-390');
  assertNoPageErrors(phone);
});
