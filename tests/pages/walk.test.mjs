// What a shop owner and a worker tripped on when walking through the pages, each as its user
// meets it: the start screen's to-do list leading to where each thing is done, the update card
// without internet, the month kept in the address, the generator's dates on a phone, numbers
// written one way on the signing page and its print, the week view around an overnight shift
// and a decided week, the signing link opened on the PC itself, a second signing request on a
// signed contract, every page's icon, and the worker's own signed contract on their phone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertLayout, assertNoPageErrors, PHONE, DESKTOP } from './support.mjs';
import { assertAccessible } from './accessibility.mjs';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const WORKER = { name: '이영희', phone: '01023456789', username: '01023456789', password: '6789t!' };

let suite;
let server;
let api;
const data = {};

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2026-03-16T09:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  data.store = (await api('POST', '/api/stores', {
    storeName: '합정점', ownerName: '김사장', businessNo: '1234567891', phone: '0212345678', address: '서울특별시 마포구 양화로 45',
  })).id;
  data.other = (await api('POST', '/api/stores', { storeName: '망원점', ownerName: '김사장' })).id;
  const storeSign = await api('POST', `/api/stores/${data.store}/owner-signature-request`, {});
  await api('POST', `/api/store-owner-signing/${new URL(storeSign.signingUrl).searchParams.get('token')}`,
    { signerName: '김사장', signatureDataUrl: PNG });
  data.worker = (await api('POST', '/api/workers', { storeId: data.store, name: WORKER.name, phone: WORKER.phone })).id;
  const nightWorker = (await api('POST', '/api/workers', { storeId: data.store, name: '박바다', phone: '010-3456-7890' })).id;
  const weekdays = {};
  for (const key of ['0', '1', '2', '3', '4']) weekdays[key] = { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 };
  data.contract = (await api('POST', '/api/contracts', {
    storeId: data.store, workerId: data.worker, title: '평일 주간', startDate: '2026-01-01', hourlyWage: 10320,
    weeklyHolidayPayDay: 'sun', weeklyPattern: weekdays,
  })).id;
  // Friday nights to Saturday mornings, and no holiday day chosen.
  data.night = (await api('POST', '/api/contracts', {
    storeId: data.store, workerId: nightWorker, title: '금요일 야간', startDate: '2026-01-01', hourlyWage: 11000,
    weeklyPattern: { 4: { enabled: true, start: '22:00', end: '06:00', breakMinutes: 60 } },
  })).id;
  for (const id of [data.contract, data.night]) {
    await api('POST', '/api/generate-schedule', { contractId: id, fromDate: '2026-02-01', toDate: '2026-03-31' });
  }
  await api('POST', '/api/weekly-holiday-decisions', { contractId: data.contract, weekStart: '2026-03-02', decision: 'approved',
    reason: '대표자 확인: 병원 진료로 하루 빠졌으나 인정' });
  // The worker signs the day contract and hands in a letter of resignation.
  const request = await api('POST', `/api/contracts/${data.contract}/signature-request`, {});
  data.signToken = request.token;
  await api('POST', `/api/signing/${request.token}`,
    { signerName: WORKER.name, requiredTargets: ['sign-1', 'sign-2'], signatures: { 'sign-1': PNG, 'sign-2': PNG } });
  const worker = apiAs(server, (await server.request('POST', '/api/auth/login', { username: WORKER.username, password: WORKER.password })).body.token);
  await worker('POST', '/api/worker-resignations', { storeId: data.store, retirementDate: '2026-04-30', reason: '학업',
    signerName: WORKER.name, signatureDataUrl: PNG });
});
after(() => suite?.close());

async function ownerAt(viewport, hash) {
  const page = await suite.newPage({ viewport });
  await loginAsOwner(page, server);
  await page.goto(server.url(`/${hash}`));
  return page;
}

describe('the start screen', () => {
  for (const viewport of [PHONE, DESKTOP]) {
    test(`오늘 할 일 names each thing to do and leads to where it is done (${viewport.width})`, async () => {
      const page = await ownerAt(viewport, `#/home?store=${data.store}`);
      const todo = page.getByRole('region', { name: '오늘 할 일' });
      await todo.getByRole('link', { name: `${WORKER.name} 사직서 수리 대기` }).waitFor();
      for (const text of ['박바다 · 금요일 야간 주휴일 미지정', `${WORKER.name} · 평일 주간 2월 임금명세서 미교부`, '최근 7일 안에 만든 백업이 없습니다']) {
        await todo.getByRole('link', { name: text }).waitFor();
      }
      await todo.getByText('주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.').waitFor();
      await screenshot(page, `walk-home-todo-${viewport.width}`, { fullPage: true });
      await assertLayout(page, `home ${viewport.width}`);
      // The letter opens where the owner decides on it.
      await todo.getByRole('link', { name: `${WORKER.name} 사직서 수리 대기` }).click();
      await page.getByRole('dialog', { name: `사직서 · ${WORKER.name}` }).waitFor();
      await screenshot(page, `walk-home-todo-letter-${viewport.width}`);
      await page.getByRole('dialog').getByRole('button', { name: '닫기' }).click();
      // The wage statement item opens last month's payslips.
      await page.goto(server.url(`/#/home?store=${data.store}`));
      await todo.getByRole('link', { name: `${WORKER.name} · 평일 주간 2월 임금명세서 미교부` }).click();
      await page.waitForFunction(() => location.hash.startsWith('#/payslips') && location.hash.includes('month=2026-02'));
      assertNoPageErrors(page);
    });
  }
});

test('without internet the update card says the update host is out of reach and that Tolva is fine', async () => {
  const page = await ownerAt(DESKTOP, `#/settings?store=${data.store}`);
  const card = page.locator('section[aria-labelledby="settings-update"]');
  await card.getByText('업데이트 서버에 연결할 수 없어').waitFor();
  assert.doesNotMatch(await card.textContent(), /처리 중 오류|확인하지 못했습니다\.$/);
  assert.match(await card.textContent(), /Tolva에는 문제가 없으니/);
  await screenshot(page, 'walk-update-offline');
  assertNoPageErrors(page);
});

test('the month stays in the address: the actual-work review reads it, and picking a store keeps it', async () => {
  const page = await ownerAt(DESKTOP, `#/attendance/review?month=2026-02&contract=${data.night}&store=${data.store}`);
  const month = page.locator('#screen-attendance input[type="month"]');
  await month.waitFor();
  assert.equal(await month.inputValue(), '2026-02');
  assert.equal(await page.locator('#screen-attendance select[name="contractId"]').inputValue(), data.night);
  await month.fill('2026-01');
  await month.dispatchEvent('change');
  await page.waitForFunction(() => location.hash.includes('month=2026-01'));
  // The tab to the month view carries the month.
  await page.getByRole('link', { name: '월간 출퇴근' }).click();
  await page.waitForFunction(() => location.hash.startsWith('#/attendance?') && location.hash.includes('month=2026-01'));
  for (const hash of ['#/payroll?month=2026-02', '#/payslips?month=2026-02', '#/attendance?month=2026-02']) {
    await page.goto(server.url(`/${hash}&store=${data.store}`));
    await page.locator('main h1').first().waitFor();
    await page.locator('#store-select').selectOption(data.other);
    await page.waitForFunction((other) => location.hash.includes(`store=${other}`), data.other);
    assert.match(await page.evaluate(() => location.hash), /month=2026-02/, `${hash} after picking a store`);
  }
  assertNoPageErrors(page);
});

test('the schedule generator\'s dates are ordinary fields on a phone', async () => {
  for (const viewport of [PHONE, DESKTOP]) {
    const page = await ownerAt(viewport, `#/schedule/month/${data.contract}?month=2026-03&store=${data.store}`);
    const from = page.locator('input[name="fromDate"]');
    await from.waitFor();
    for (const input of [from, page.locator('input[name="toDate"]')]) {
      const box = await input.boundingBox();
      assert.ok(box.height >= 40 && box.height <= 56, `${viewport.width}: a date field ${box.height}px tall`);
    }
    await screenshot(page, `walk-generator-${viewport.width}`, { fullPage: true });
    assertNoPageErrors(page);
  }
});

test('business and phone numbers are written 123-45-67891 and 010-2345-6789 on the signing page and its print', async () => {
  const phone = await suite.newPage({ viewport: PHONE });
  for (const path of [`/sign.html?token=${data.signToken}`, `/sign.html?token=${data.signToken}&print=1`]) {
    await phone.goto(server.url(path));
    await phone.locator('.contract-document').first().waitFor();
    const text = await phone.locator('.contract-document').first().textContent();
    assert.match(text, /123-45-67891/, path);
    assert.match(text, /010-2345-6789/, path);
    assert.doesNotMatch(text, /1234567891|01023456789/, path);
  }
  await screenshot(phone, 'walk-sign-print', { fullPage: true });
  assertNoPageErrors(phone);
});

describe('the week view', () => {
  test('the morning end of an overnight shift shows on its day; a decided week is not cut off', async () => {
    const phone = await ownerAt(PHONE, `#/schedule/week?week=2026-03-09&store=${data.store}`);
    const saturday = phone.locator('.coverage-day[data-date="2026-03-14"]');
    await saturday.waitFor();
    assert.doesNotMatch(await saturday.locator('.coverage-head').textContent(), /근무 없음$/);
    assert.match(await saturday.locator('.coverage-head').textContent(), /전날 밤 근무가 이어짐/);
    await saturday.locator('.coverage-bar.carried').waitFor();
    await screenshot(phone, 'walk-week-overnight-390', { fullPage: true });

    const desk = await ownerAt(DESKTOP, `#/schedule/week?week=2026-03-09&store=${data.store}`);
    const row = desk.locator(`tr[data-contract="${data.night}"]`);
    await row.waitFor();
    assert.match(await row.locator('td').nth(5).textContent(), /~06:00 전날 근무 종료/); // Saturday
    await screenshot(desk, 'walk-week-overnight-1366', { fullPage: true });

    await desk.goto(server.url(`/#/attendance?month=2026-03&store=${data.store}`));
    const decided = desk.locator(`.att-card[data-worker="${WORKER.name}"] .cal-week[data-week="2026-03-02"]`);
    await decided.first().waitFor();
    const cut = await decided.first().evaluate((el) => [...el.querySelectorAll('*'), el]
      .some((e) => getComputedStyle(e).textOverflow === 'ellipsis' || e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1));
    assert.equal(cut, false, 'the decided week cell shows its whole text');
    assert.match(await decided.first().textContent(), /✓/);
    await screenshot(desk, 'walk-attendance-decided-1366', { fullPage: true });
    assertNoPageErrors(desk);
  });
});

describe('signing from the owner page', () => {
  test('"이 기기에서 열기" opens the address this PC reaches; a signed contract asks before a new request', async () => {
    const page = await ownerAt(DESKTOP, `#/signing/${data.night}?store=${data.store}`);
    await page.getByRole('button', { name: '이 계약서에만 서명하기' }).or(page.getByRole('button', { name: '근로자에게 서명 요청 보내기' })).first().waitFor();
    await page.getByRole('button', { name: '근로자에게 서명 요청 보내기' }).click();
    await page.locator('.signing-url').first().waitFor();

    await page.goto(server.url(`/#/stores?store=${data.store}`));
    await page.getByRole('button', { name: '합정점 사장님 서명 다시 등록' }).click();
    const open = page.getByRole('dialog').getByRole('link', { name: '이 기기에서 열기' });
    await open.waitFor();
    assert.equal(new URL(await open.getAttribute('href')).origin, server.baseUrl);
    await page.getByRole('dialog').getByRole('button', { name: '닫기' }).click();

    await page.goto(server.url(`/#/signing/${data.contract}?store=${data.store}`));
    const before = (await api('GET', `/api/contracts/${data.contract}/signature-requests`)).length;
    await page.getByRole('button', { name: '근로자에게 서명 요청 보내기' }).click();
    const ask = page.getByRole('dialog', { name: '이미 서명한 계약서' });
    await ask.getByText('이전 서명과 서명된 PDF는 기록으로 그대로 남습니다').waitFor();
    await screenshot(page, 'walk-resend-ask');
    await ask.getByRole('button', { name: '보내지 않기' }).click();
    assert.equal((await api('GET', `/api/contracts/${data.contract}/signature-requests`)).length, before);
    assertNoPageErrors(page);
  });
});

test('every page has its icon', async () => {
  const icon = await fetch(server.url('/favicon.ico'));
  assert.equal(icon.status, 200);
  assert.match(icon.headers.get('content-type'), /icon/);
  for (const path of ['/', '/worker.html', '/attendance.html?token=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', '/counter.html', '/sign.html']) {
    const page = await suite.newPage({ viewport: PHONE });
    const failed = [];
    page.on('response', (r) => { if (r.status() >= 400 && !r.url().includes('/api/')) failed.push(`${r.status()} ${r.url()}`); });
    await page.goto(server.url(path));
    await page.waitForLoadState('networkidle');
    assert.deepEqual(failed, [], path);
    assert.ok(await page.locator('link[rel="icon"]').count() >= 1, `${path} names its icon`);
  }
});

test('the worker keeps their own signed contract on the phone, with the PDF to open or keep', async () => {
  const phone = await suite.newPage({ viewport: PHONE, isMobile: true, hasTouch: true, acceptDownloads: true });
  await phone.goto(server.url('/worker.html'));
  await phone.getByLabel('휴대폰 번호 또는 이름').fill(WORKER.username);
  await phone.getByLabel('비밀번호').fill(WORKER.password);
  await phone.getByRole('button', { name: '로그인' }).click();
  const again = phone.getByLabel('지금 비밀번호');
  await again.or(phone.locator('.worker-contracts')).first().waitFor();
  if (await again.isVisible()) {
    await again.fill(WORKER.password);
    await phone.getByLabel('새 비밀번호', { exact: true }).fill('내계약서보기9');
    await phone.getByLabel('새 비밀번호 확인').fill('내계약서보기9');
    await phone.getByRole('button', { name: '비밀번호 변경' }).click();
  }
  const section = phone.getByRole('region', { name: '내 근로계약서' });
  const card = section.locator(`li[data-contract="${data.contract}"]`);
  await card.waitFor();
  assert.match(await card.textContent(), /평일 주간 · 합정점/);
  assert.equal(await section.locator('li.my-contract').count(), 1, 'only the signed contract');
  await card.getByRole('button', { name: '계약서 PDF 받기' }).click();
  const download = card.getByRole('link', { name: 'PDF 내려받기' });
  await download.waitFor({ timeout: 60_000 });
  const [file] = await Promise.all([phone.waitForEvent('download'), download.click()]);
  assert.match(file.suggestedFilename(), /\.pdf$/);
  await screenshot(phone, 'walk-worker-contracts', { fullPage: true });
  await assertLayout(phone, 'worker page with contracts');
  await assertAccessible(phone, 'worker page with contracts');
  assertNoPageErrors(phone);
});
