// Attendance in Chromium: the counter page on a PC and a worker's phone as two browser contexts.
// The phone scans the counter's code (its image taken from the page and decoded by zbarimg),
// registers itself, clocks in, and the counter's board shows the change. Also the one-use
// login on a borrowed phone, a code that is no longer good, the counter riding out a lost
// network and a lost session, the owner's backup record, and the owner's screens.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSuite, loginAsOwner, openScreen, screenshot, apiAs, assertNoPageErrors, OWNER_PASSWORD } from './support.mjs';

let suite;
let server;
let api;
let store;
const worker = { name: '한출근', phone: '010-3141-5926', username: '01031415926', password: '5926t!' };
const second = { name: '두번째', phone: '010-2718-2818', username: '01027182818', password: '2818t!' };

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36' };
const COUNTER = { viewport: { width: 1366, height: 800 } };

const todayKst = () => new Date(Date.now() + 9 * 3600 * 1000).toISOString().slice(0, 10);

before(async () => {
  suite = await startSuite();
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', { storeName: '출근점' })).id;
  for (const w of [worker, second]) {
    w.id = (await api('POST', '/api/workers', { storeId: store, name: w.name, phone: w.phone })).id;
    if (w === second) {
      // This worker has chosen a password already; a first password opens no one-use login.
      const first = (await server.request('POST', '/api/auth/login', { username: w.username, password: w.password })).body.token;
      const own = `${w.password}-own`;
      await apiAs(server, first)('POST', '/api/auth/change-password', { currentPassword: w.password, newPassword: own, confirmPassword: own });
      w.password = own;
    }
    const contract = (await api('POST', '/api/contracts', {
      storeId: store, workerId: w.id, title: `${w.name} 계약`, startDate: '2024-01-01', hourlyWage: 10320,
      weeklyPattern: { 0: { enabled: false, start: '09:00', end: '18:00', breakMinutes: 0 } },
    })).id;
    if (w === worker) {
      await api('POST', '/api/work-entries', { contractId: contract, storeId: store, workerId: w.id, workDate: todayKst(),
        startTime: '09:00', endTime: '18:00', breakMinutes: 60 });
    }
  }
});
after(() => suite?.close());

async function openCounter(page) {
  await page.goto(server.url('/counter.html'));
  await page.getByLabel('계정').fill('사장님');
  await page.getByLabel('비밀번호').fill(OWNER_PASSWORD);
  await page.getByRole('button', { name: '로그인' }).click();
  await page.getByAltText('출퇴근 QR 코드').waitFor();
}

// Reads the code the way a phone camera does: from the pixels on the screen.
async function scan(page) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-scan-')), 'code.png');
  await page.getByAltText('출퇴근 QR 코드').screenshot({ path: file });
  const decoded = execFileSync('zbarimg', ['--quiet', '--raw', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  const link = new URL(decoded);
  // The link names this machine's LAN address and the server's port; the test server listens
  // on the loopback address only, so the phone is sent there.
  assert.equal(link.port, String(server.port));
  assert.equal(link.pathname, '/attendance.html');
  assert.match(link.searchParams.get('token'), /^[A-Za-z0-9_-]{32}$/);
  return server.url(link.pathname + link.search);
}

const scheduledItem = (page, name) => page.locator('section[aria-labelledby="board-scheduled"] li', { hasText: name });

describe('counter and phone', () => {
  test('a phone scans the counter code, registers, clocks in, and the board shows it', async () => {
    const counter = await suite.newPage(COUNTER);
    await openCounter(counter);
    await scheduledItem(counter, worker.name).filter({ hasText: '미출근' }).waitFor();
    await screenshot(counter, 'counter-1366');

    const phone = await suite.newPage(PHONE);
    await phone.goto(await scan(counter));
    await phone.getByRole('heading', { name: '누구의 휴대폰인가요?' }).waitFor();
    await screenshot(phone, 'attendance-register-390');
    await phone.getByLabel('전화번호(또는 이름)').fill(worker.username);
    await phone.getByLabel('비밀번호').fill(worker.password);
    await phone.getByRole('button', { name: '이 휴대폰 등록하기' }).click();
    // A first password registers the phone only with the new password chosen in the same step.
    await phone.getByText('처음 비밀번호를 바꾼 뒤 사용할 수 있습니다.').waitFor();
    await phone.getByLabel('새 비밀번호 (4자리 이상)').fill('출근길5926');
    await phone.getByLabel('새 비밀번호 확인').fill('출근길5926');
    await screenshot(phone, 'attendance-register-new-password-390');
    await phone.getByRole('button', { name: '이 휴대폰 등록하기' }).click();
    await phone.getByRole('heading', { name: `${worker.name}님` }).waitFor();
    worker.password = '출근길5926';
    assert.equal((await phone.evaluate(() => localStorage.getItem('tolva.attendance.device'))).length, 43);
    await screenshot(phone, 'attendance-clock-390');
    await phone.getByRole('button', { name: '출근', exact: true }).click();
    await phone.getByRole('heading', { name: '출근 기록 완료' }).waitFor();
    assert.match(await phone.locator('.result .time').textContent(), /^\d{2}:\d{2}:\d{2}$/);
    await screenshot(phone, 'attendance-done-390');

    await scheduledItem(counter, worker.name).filter({ hasText: '출근중' }).waitFor({ timeout: 12_000 });
    await counter.locator('section[aria-labelledby="board-recent"] li', { hasText: worker.name }).first().waitFor();
    await screenshot(counter, 'counter-after-1366');

    // The registered phone, on its next scan, goes straight to the buttons.
    await phone.goto(await scan(counter));
    await phone.getByRole('button', { name: '퇴근', exact: true }).click();
    await phone.getByRole('heading', { name: '퇴근 기록 완료' }).waitFor();
    await scheduledItem(counter, worker.name).filter({ hasText: '퇴근완료' }).waitFor({ timeout: 12_000 });
    assertNoPageErrors(counter);
    assertNoPageErrors(phone);
  });

  test('a borrowed phone records once with a temporary login and keeps nothing', async () => {
    const counter = await suite.newPage(COUNTER);
    await openCounter(counter);
    const phone = await suite.newPage(PHONE);
    await phone.goto(await scan(counter));
    await phone.getByRole('tab', { name: '1회 본인인증' }).click();
    await phone.getByLabel('전화번호(또는 이름)').fill(second.username);
    await phone.getByLabel('비밀번호').fill('wrong');
    await phone.getByRole('button', { name: '본인 확인하고 기록하기' }).click();
    await phone.getByRole('alert').filter({ hasText: '전화번호(또는 이름)와 비밀번호가 맞지 않습니다.' }).waitFor();
    await phone.getByLabel('비밀번호').fill(second.password);
    await phone.getByRole('button', { name: '본인 확인하고 기록하기' }).click();
    await phone.getByRole('heading', { name: `${second.name}님` }).waitFor();
    await phone.getByRole('button', { name: '출근', exact: true }).click();
    await phone.getByRole('heading', { name: '출근 기록 완료' }).waitFor();
    assert.equal(await phone.evaluate(() => localStorage.getItem('tolva.attendance.device')), null);
    await counter.locator('section[aria-labelledby="board-extras"] li', { hasText: second.name })
      .filter({ hasText: '휴대폰 불가·사장님 대체 기록' }).waitFor({ timeout: 12_000 });
    assertNoPageErrors(phone);
  });

  test('a code that is not good any more asks for a new scan', async () => {
    const phone = await suite.newPage(PHONE);
    await phone.goto(server.url('/attendance.html?token=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'));
    await phone.getByRole('heading', { name: '카운터의 QR 코드를 다시 찍어 주세요' }).waitFor();
    await phone.getByText('출퇴근 QR을 찾을 수 없습니다.').waitFor();
    await screenshot(phone, 'attendance-scan-again-390');
    assertNoPageErrors(phone);
  });

  test('the counter rides out a lost network and a lost session without anyone touching it', async () => {
    const counter = await suite.newPage(COUNTER);
    await openCounter(counter);
    const first = await counter.getByAltText('출퇴근 QR 코드').getAttribute('src');

    await counter.context().setOffline(true);
    await counter.getByText(/연결이 끊겼습니다/).waitFor({ timeout: 15_000 });
    // Its code runs out while offline: it is covered, never shown stale.
    await counter.getByText('서버에 다시 연결하는 중입니다. 잠시만 기다리세요…').waitFor({ timeout: 16_000 });
    assert.equal(await counter.getByAltText('출퇴근 QR 코드').isVisible(), false);
    await screenshot(counter, 'counter-offline-1366');
    await counter.context().setOffline(false);
    await counter.getByAltText('출퇴근 QR 코드').waitFor({ timeout: 20_000 });
    assert.notEqual(await counter.getByAltText('출퇴근 QR 코드').getAttribute('src'), first);

    // A restarted server has forgotten the session: the page logs in again by itself.
    const logins = [];
    counter.on('request', (r) => { if (r.url().endsWith('/api/auth/login')) logins.push(r.url()); });
    await counter.evaluate(() => localStorage.setItem('tolva.counter.token', 'forgotten'));
    // The refused code comes at the page's next refresh, up to a whole code's life away: both
    // waits begin before it and cover that, and only a code fetched after the login counts.
    const loggedIn = counter.waitForRequest((r) => r.url().endsWith('/api/auth/login'), { timeout: 35_000 });
    const codeAgain = counter.waitForResponse((r) => logins.length > 0 && r.url().endsWith('/api/counter-qr')
      && r.status() === 201, { timeout: 50_000 });
    await counter.route('**/api/counter-qr', (route) => route.fulfill({ status: 401, contentType: 'application/json',
      body: JSON.stringify({ error: '로그인이 필요합니다.' }) }), { times: 1 });
    await loggedIn;
    await codeAgain;
    assert.equal(await counter.locator('.login-form').count(), 0);
    assert.equal(logins.length, 1);
    assertNoPageErrors(counter);
  });

  test("the owner's backup record needs a reason and then shows on the board", async () => {
    const counter = await suite.newPage(COUNTER);
    await openCounter(counter);
    await counter.getByRole('button', { name: '대체 기록' }).click();
    const dialog = counter.getByRole('dialog');
    await dialog.getByLabel('근로자').selectOption({ label: second.name });
    await dialog.getByRole('radio', { name: '퇴근' }).check();
    await dialog.getByRole('button', { name: '기록' }).click();
    await dialog.getByRole('alert').filter({ hasText: '휴대폰을 사용할 수 없는 사유를 입력하세요.' }).waitFor();
    await dialog.getByLabel('휴대폰을 쓸 수 없는 사유').fill('배터리 방전');
    await screenshot(counter, 'counter-backup-1366');
    await dialog.getByRole('button', { name: '기록' }).click();
    await counter.getByText(new RegExp(`${second.name} 퇴근 기록`)).waitFor();
    await counter.locator('section[aria-labelledby="board-recent"] li', { hasText: second.name })
      .filter({ hasText: '사장님 대체 기록' }).first().waitFor();
    assertNoPageErrors(counter);
  });

  test('the counter on a tablet in portrait keeps the code and the board readable', async () => {
    const tablet = await suite.newPage({ viewport: { width: 800, height: 1280 }, hasTouch: true });
    await openCounter(tablet);
    const box = await tablet.getByAltText('출퇴근 QR 코드').boundingBox();
    assert.ok(box.width >= 400, `code ${box.width}px wide`);
    await tablet.locator('section[aria-labelledby="board-scheduled"]').waitFor();
    await screenshot(tablet, 'counter-tablet-800');
  });
});

describe("owner's screens", () => {
  test('the attendance list of the store, and the reset of a worker’s phones', async () => {
    const page = await suite.newPage();
    await loginAsOwner(page, server);
    await page.locator('#store-select').selectOption({ label: '출근점' });
    await openScreen(page, '출퇴근 기록');
    const rows = page.locator('#screen-attendance-log table.data tbody tr');
    await rows.first().waitFor();
    assert.ok(await rows.count() >= 3);
    await page.locator('#screen-attendance-log table.data tbody tr', { hasText: '1회 본인인증' }).first().waitFor();
    await page.getByRole('button', { name: '이 화면에서 QR 보이기' }).click();
    await page.locator('#screen-attendance-log').getByAltText('출퇴근 QR 코드').waitFor();
    await screenshot(page, 'owner-attendance-1366');

    await openScreen(page, '근로자');
    const row = page.locator('table.data tbody tr', { hasText: worker.name });
    await row.getByText('1대').waitFor();
    await row.getByRole('button', { name: `${worker.name} 등록 휴대폰 초기화` }).click();
    await page.getByRole('dialog').getByRole('button', { name: '초기화' }).click();
    await page.getByText(`‘${worker.name}’ 근로자의 휴대폰 1대를 해제했습니다.`).waitFor();
    await row.getByText('0대').waitFor();
    await screenshot(page, 'owner-workers-1366');
    assertNoPageErrors(page);
  });
});
