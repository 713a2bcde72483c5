// Every screen readable and operable at a phone's 390×844 and a counter PC's 1366×800: the owner's
// screens with the data that fills them (badges of every state, an overnight shift, a decided
// week, a wage statement), the counter, the worker's page, the attendance phone page and each
// signing page, including a link that can no longer be used. Each is checked with axe-core's WCAG
// 2.1 AA rules, one h1, names that hold their labels and focusable scroll regions. The worker's
// own page, logged in, is checked in walk.test.mjs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertNoPageErrors, OWNER_PASSWORD, PHONE, DESKTOP } from './support.mjs';
import { assertAccessible } from './accessibility.mjs';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const WORKER = { phone: '010-2345-6789', username: '01023456789', password: '6789t!', name: '이영희' };

// Every screen is checked before the test fails, so one run names every finding.
async function check(findings, page, where) {
  try {
    await assertAccessible(page, where);
  } catch (error) {
    findings.push(error.message);
  }
}

let suite;
let server;
let api;
const data = {};

const tokenOf = (url) => new URL(url).searchParams.get('token');

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2026-03-16T09:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  data.store = (await api('POST', '/api/stores', {
    storeName: '행복한 동네 편의점 합정역점', ownerName: '김사장', businessNo: '1234567891', phone: '0212345678',
    address: '서울특별시 마포구 양화로 45', defaultHourlyWage: 10320,
  })).id;
  const storeSign = await api('POST', `/api/stores/${data.store}/owner-signature-request`, {});
  await api('POST', `/api/store-owner-signing/${tokenOf(storeSign.signingUrl)}`, { signerName: '김사장', signatureDataUrl: PNG });
  data.worker = (await api('POST', '/api/workers', { storeId: data.store, name: WORKER.name, phone: WORKER.phone })).id;
  const night = (await api('POST', '/api/workers', { storeId: data.store, name: '박바다', phone: '010-3456-7890' })).id;
  const weekdays = {};
  for (const key of ['0', '1', '2', '3', '4']) weekdays[key] = { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 };
  data.contract = (await api('POST', '/api/contracts', {
    storeId: data.store, workerId: data.worker, title: '평일 주간 근무 계약', startDate: '2026-01-01', hourlyWage: 10320,
    weeklyHolidayPayDay: 'sun', weeklyPattern: weekdays,
  })).id;
  data.night = (await api('POST', '/api/contracts', {
    storeId: data.store, workerId: night, title: '야간', startDate: '2026-01-01', hourlyWage: 11000,
    weeklyPattern: { 0: { enabled: true, start: '22:00', end: '06:00', breakMinutes: 60 } },
  })).id;
  for (const id of [data.contract, data.night]) {
    await api('POST', '/api/generate-schedule', { contractId: id, fromDate: '2026-02-01', toDate: '2026-03-31' });
  }
  // The worker signs the day contract (waiting for the PDF); the night contract waits.
  const request = await api('POST', `/api/contracts/${data.contract}/signature-request`, {});
  data.signToken = request.token;
  const targets = ['sign-1', 'sign-2']; // the default template's two spots
  const signatures = Object.fromEntries(targets.map((id) => [id, PNG]));
  await api('POST', `/api/signing/${request.token}`, { signerName: WORKER.name, requiredTargets: targets, signatures });
  data.nightToken = (await api('POST', `/api/contracts/${data.night}/signature-request`, {})).token;
  // A revision waiting for the worker's confirmation.
  await api('PUT', `/api/contracts/${data.contract}`, {
    storeId: data.store, workerId: data.worker, title: '평일 주간 근무 계약', startDate: '2026-01-01', hourlyWage: 10500,
    weeklyHolidayPayDay: 'sun', weeklyPattern: weekdays, changeReason: '시급 인상', changeEffectiveDate: '2026-04-01',
  });
  const revisions = await api('GET', `/api/contracts/${data.contract}/revisions`);
  const revision = (revisions.revisions || revisions)[0];
  data.revisionToken = tokenOf((await api('POST', `/api/contract-revisions/${revision.id}/signature-request`, {})).signingUrl);
  data.ownerToken = tokenOf((await api('POST', `/api/contracts/${data.night}/owner-signature-request`, {})).signingUrl);
  // A letter of resignation waiting for the owner, and a fresh store signature request.
  const worker = apiAs(server, (await server.request('POST', '/api/auth/login',
    { username: WORKER.username, password: WORKER.password })).body.token);
  await worker('POST', '/api/worker-resignations', { storeId: data.store, retirementDate: '2026-04-30', reason: '학업',
    signerName: WORKER.name, signatureDataUrl: PNG });
  data.retirementToken = tokenOf((await api('GET', `/api/workers/${data.worker}/resignation`)).signingUrl);
  data.storeOwnerToken = tokenOf((await api('POST', `/api/stores/${data.store}/owner-signature-request`, {})).signingUrl);
  // Last month's pay: a payslip, not yet issued.
  data.payslip = (await api('POST', '/api/payslips', { contractId: data.contract, month: '2026-02' })).id;
});
after(() => suite?.close());

const OWNER_SCREENS = () => [
  ['home', '#/home', '#screen-home .stat'],
  ['stores', '#/stores', '#screen-stores table.data'],
  ['stores-new', '#/stores/new', '#screen-stores form'],
  ['workers', '#/workers', '#screen-workers table.data'],
  ['workers-new', '#/workers/new', '#screen-workers form'],
  ['contracts', '#/contracts', '#screen-contracts table.data'],
  ['contracts-new', '#/contracts/new', '#screen-contracts form .pattern-day'],
  ['contracts-edit', `#/contracts/${data.contract}`, '#screen-contracts form .pattern-day'],
  ['contracts-revisions', `#/contracts/${data.contract}/revisions`, '#screen-contracts [aria-label="변경 이력"]'],
  ['documents', '#/documents', '#screen-documents table.data'],
  ['document', `#/documents/${data.contract}`, '#screen-documents .contract-document'],
  ['document-edit', `#/documents/${data.contract}/edit`, '#screen-documents .preview .contract-document'],
  ['signing', `#/signing/${data.contract}`, '#screen-signing h1'],
  ['schedule-week', '#/schedule/week?week=2026-03-09', '#screen-schedule .coverage-day'],
  ['schedule-month', `#/schedule/month/${data.night}?month=2026-03`, '#screen-schedule td.cal-cell.work'],
  ['schedule-templates', '#/schedule/templates', '#screen-schedule h1'],
  ['attendance', '#/attendance?month=2026-03', '#screen-attendance .att-grid, #screen-attendance .notice-info'],
  ['attendance-review', '#/attendance/review?month=2026-03', '#screen-attendance .review-list'],
  ['attendance-log', '#/attendance-log', '#screen-attendance-log h1'],
  ['payroll', '#/payroll?month=2026-02', '#screen-payroll h1'],
  ['payslips', '#/payslips?month=2026-02', '#screen-payslips h1'],
  ['wage-statement', `#/wage-statement/${data.payslip}`, '#screen-wage-statement h1'],
  ['welfare', '#/welfare?month=2026-02', '#screen-welfare h1'],
  ['settings', '#/settings', '#screen-settings .update-state, #screen-settings .update-body p'],
  ['password', '#/password', '#screen-password form'],
];

for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
  describe(`accessibility at ${viewport.width}×${viewport.height}`, () => {
    test('every owner screen', async () => {
      const findings = [];
      const page = await suite.newPage({ viewport });
      await page.goto(server.url('/'));
      await page.getByLabel('계정').waitFor();
      await check(findings, page, `${size} login`);
      await loginAsOwner(page, server);
      for (const [name, hash, ready] of OWNER_SCREENS()) {
        await page.goto(server.url(`/${hash}${hash.includes('?') ? '&' : '?'}store=${data.store}`));
        await page.locator(ready).first().waitFor();
        await page.waitForLoadState('networkidle');
        await screenshot(page, `a11y-${size}-${name}`, { fullPage: true });
        await check(findings, page, `${size} ${name}`);
      }
      assert.deepEqual(findings, []);
      assertNoPageErrors(page);
    });

    test('the counter, the worker page, the attendance phone page and every signing page', async () => {
      const findings = [];
      const counter = await suite.newPage({ viewport });
      await counter.goto(server.url('/counter.html'));
      await counter.getByLabel('계정').waitFor();
      await check(findings, counter, `${size} counter login`);
      await counter.getByLabel('계정').fill('사장님');
      await counter.getByLabel('비밀번호').fill(OWNER_PASSWORD);
      await counter.getByRole('button', { name: '로그인' }).click();
      await counter.getByAltText('출퇴근 QR 코드').waitFor();
      await screenshot(counter, `a11y-${size}-counter`);
      await check(findings, counter, `${size} counter`);

      const phone = await suite.newPage({ viewport });
      await phone.goto(server.url('/worker.html'));
      await phone.getByLabel('휴대폰 번호 또는 이름').waitFor();
      await check(findings, phone, `${size} worker login`);
      await phone.goto(server.url('/attendance.html?token=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'));
      await phone.getByRole('heading').first().waitFor();
      await check(findings, phone, `${size} attendance with an old code`);

      const pages = [
        ['sign', `/sign.html?token=${data.nightToken}`, 'main h1'],
        ['sign-signed', `/sign.html?token=${data.signToken}`, 'h1'],
        ['sign-unknown', '/sign.html?token=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', '.sign-card h1'],
        ['revision-sign', `/revision-sign.html?token=${data.revisionToken}`, 'main h1'],
        ['owner-sign', `/owner-sign.html?token=${data.ownerToken}`, 'h1'],
        ['store-owner-sign', `/store-owner-sign.html?token=${data.storeOwnerToken}`, 'main h1'],
        ['retirement-sign', `/retirement-sign.html?token=${data.retirementToken}`, 'main h1'],
      ];
      for (const [name, path, ready] of pages) {
        await phone.goto(server.url(path));
        await phone.locator(ready).first().waitFor();
        await phone.waitForLoadState('networkidle');
        await screenshot(phone, `a11y-${size}-${name}`, { fullPage: true });
        await check(findings, phone, `${size} ${name}`);
      }
      assert.deepEqual(findings, []);
      assertNoPageErrors(counter);
      assertNoPageErrors(phone);
    });
  });
}
