// Every owner screen at a phone's 390×844 and at a counter PC's 1366×800: nothing wider than the
// viewport, no sideways scrolling, no text boxes painted over each other. The data holds what
// makes screens wide or crowded: long names, an overnight shift, a public holiday, a week with
// several workers. The phone also gets the bottom tab bar and its "더보기" sheet.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertLayout, assertNoPageErrors, PHONE, DESKTOP } from './support.mjs';

let suite;
let server;
let api;
let store;
let contract;
let night;

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2026-03-16T09:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', {
    storeName: '행복한 동네 편의점 합정역 2번 출구점', ownerName: '김사장', businessNo: '1234567890',
    phone: '0212345678', address: '서울특별시 마포구 양화로 45, 합정역 2번 출구 앞 1층', defaultHourlyWage: 10320,
  })).id;
  const weekdays = {};
  for (const key of ['0', '1', '2', '3', '4']) weekdays[key] = { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 };
  const people = [];
  for (const name of ['이하늘', '박바다', '최가을']) {
    people.push((await api('POST', '/api/workers', { storeId: store, name, phone: '010-1234-000' + people.length })).id);
  }
  contract = (await api('POST', '/api/contracts', {
    storeId: store, workerId: people[0], title: '평일 주간 근무 계약', startDate: '2026-01-01', endDate: '2026-04-10',
    hourlyWage: 10320, weeklyPattern: weekdays,
  })).id;
  night = (await api('POST', '/api/contracts', {
    storeId: store, workerId: people[1], title: '야간', startDate: '2026-01-01', hourlyWage: 11000,
    weeklyPattern: { 0: { enabled: true, start: '22:00', end: '06:00', breakMinutes: 60 },
      1: { enabled: true, start: '22:00', end: '06:00', breakMinutes: 60 },
      6: { enabled: true, start: '22:00', end: '06:00', breakMinutes: 60 } },
  })).id;
  await api('POST', '/api/contracts', {
    storeId: store, workerId: people[2], title: '주말', startDate: '2026-01-01', hourlyWage: 9000,
    weeklyPattern: { 5: { enabled: true, start: '10:00', end: '16:00', breakMinutes: 30 } },
  });
  for (const id of [contract, night]) {
    await api('POST', '/api/generate-schedule', { contractId: id, fromDate: '2026-02-23', toDate: '2026-03-31' });
  }
  // A day the owner changed by hand.
  await api('POST', '/api/work-entries', { contractId: contract, storeId: store, workerId: people[0], workDate: '2026-03-03',
    startTime: '12:00', endTime: '18:00', breakMinutes: 30, memo: '병원 진료 후 출근' });
});
after(() => suite?.close());

const SCREENS = () => [
  ['home', '#/home', '#screen-home .stat'],
  ['stores', '#/stores', '#screen-stores table.data'],
  ['stores-new', '#/stores/new', '#screen-stores form'],
  ['workers', '#/workers', '#screen-workers table.data'],
  ['workers-new', '#/workers/new', '#screen-workers form'],
  ['contracts', '#/contracts', '#screen-contracts table.data'],
  ['contracts-new', '#/contracts/new', '#screen-contracts form .pattern-day'],
  ['contracts-edit', `#/contracts/${contract}`, '#screen-contracts form .pattern-day'],
  ['contracts-revisions', `#/contracts/${contract}/revisions`, '#screen-contracts [aria-label="변경 이력"]'],
  ['documents', '#/documents', '#screen-documents table.data'],
  ['document', `#/documents/${contract}`, '#screen-documents .contract-document'],
  ['document-edit', `#/documents/${contract}/edit`, '#screen-documents .preview .contract-document'],
  ['document-default', '#/documents/default', '#screen-documents .preview .contract-document'],
  ['schedule-week', '#/schedule/week?week=2026-02-23', '#screen-schedule .coverage-day'],
  ['schedule-month', `#/schedule/month/${night}?month=2026-03`, '#screen-schedule td.cal-cell.work'],
  ['schedule-templates', '#/schedule/templates', '#screen-schedule table.data'],
  ['password', '#/password', '#screen-password form'],
];

for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
  describe(`every screen at ${viewport.width}×${viewport.height}`, () => {
    test('no element wider than the viewport, no sideways scrolling, no overlapping text', async () => {
      const page = await suite.newPage({ viewport });
      await loginAsOwner(page, server);
      await page.locator('#store-select').selectOption({ index: 1 });
      for (const [name, hash, ready] of SCREENS()) {
        await page.goto(server.url(`/${hash}${hash.includes('?') ? '&' : '?'}store=${store}`));
        await page.locator(ready).first().waitFor();
        await page.waitForTimeout(150); // the preview redraw and late lists settle
        await screenshot(page, `${size}-${name}`, { fullPage: true });
        await assertLayout(page, `${size} ${name}`);
      }
      assertNoPageErrors(page);
    });
  });
}

test('on a phone the navigation is a bottom tab bar of five, the rest two taps away under 더보기', async () => {
  const page = await suite.newPage({ viewport: PHONE });
  await loginAsOwner(page, server);
  const tabs = page.locator('.app-nav li:visible');
  assert.deepEqual(await tabs.allInnerTexts(), ['시작', '근로자', '계약', '근무표', '더보기']);
  const bar = await page.locator('.app-nav').boundingBox();
  assert.ok(bar.y + bar.height >= PHONE.height - 1, 'the tab bar sits at the bottom');
  for (const box of await page.locator('.app-nav li:visible .nav-item').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height))) {
    assert.ok(box >= 44, `tab height ${box}`);
  }
  assert.equal(await page.getByText('준비 중').count(), 0, 'no entries for screens that do not exist');
  await page.getByRole('button', { name: '더보기' }).click();
  const sheet = page.getByRole('dialog', { name: '더보기' });
  await sheet.getByRole('link', { name: '매장' }).waitFor();
  await screenshot(page, 'phone-more');
  await assertLayout(page, 'phone more sheet');
  await sheet.getByRole('link', { name: '매장' }).click();
  await page.locator('#screen-stores').waitFor();
  assert.ok(await sheet.isHidden());
  assertNoPageErrors(page);
});

test('the address names screen, store and contract: a reload shows the same thing', async () => {
  const page = await suite.newPage();
  await loginAsOwner(page, server);
  await page.goto(server.url(`/#/schedule/month/${night}?month=2026-03&store=${store}`));
  await page.locator('td.cal-cell.work').first().waitFor();
  await page.evaluate(() => localStorage.removeItem('tolva.storeId'));
  await page.reload();
  await page.locator('td.cal-cell.work').first().waitFor();
  assert.equal(await page.locator('#store-select').inputValue(), store);
  assert.equal(await page.locator('#schedule-month').inputValue(), '2026-03');
  assert.equal(await page.locator('#schedule-contract').inputValue(), night);
  // The calendar's month and the week's Monday move into the address as the owner changes them.
  await page.getByRole('button', { name: '다음 달 ▶' }).click();
  await page.waitForFunction(() => location.hash.includes('month=2026-04'));
  assertNoPageErrors(page);
});
