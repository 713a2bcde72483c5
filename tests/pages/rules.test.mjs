// The rules the owner's forms and screens keep, at a phone's and a PC's size: errors under the
// field they concern before anything is sent, the minimum-wage warning on the wage field and the
// contract list, the overlap warning, the regeneration preview with the days edited by hand, a
// real contract's document in the worker's own name throughout, and the unsaved-changes guard.
// The server's clock stands at 2026-03-16 KST.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertLayout, assertNoPageErrors, PHONE, DESKTOP } from './support.mjs';

let suite;
let server;
let api;
let store;
let worker;
let contract;

const weekdays = () => {
  const pattern = {};
  for (const key of ['0', '1', '2', '3', '4']) pattern[key] = { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 };
  return pattern;
};

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2026-03-16T09:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', { storeName: '규칙점', ownerName: '정대표', address: '부산시 해운대구 1' })).id;
  worker = (await api('POST', '/api/workers', { storeId: store, name: '한진짜', phone: '010-3333-4444' })).id;
  contract = (await api('POST', '/api/contracts', {
    storeId: store, workerId: worker, title: '평일 계약', startDate: '2026-03-01', endDate: '2026-12-31', hourlyWage: 10320,
    weeklyPattern: weekdays(),
  })).id;
});
after(() => suite?.close());

const openAt = async (viewport, hash) => {
  const page = await suite.newPage({ viewport });
  await loginAsOwner(page, server);
  await page.goto(server.url(`/${hash}${hash.includes('?') ? '&' : '?'}store=${store}`));
  return page;
};

for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
  describe(`contract form at ${viewport.width}×${viewport.height}`, () => {
    test('values no shop means are refused under their fields before sending; warnings let the owner decide', async () => {
      const page = await openAt(viewport, '#/contracts/new');
      const form = page.getByRole('form', { name: '근로계약 등록' });
      await form.getByLabel('근로자').selectOption({ label: '한진짜' });
      await form.getByLabel('계약 시작일').fill('2026-06-01');
      await form.getByLabel('계약 종료일').fill('2026-05-31');
      await form.getByLabel('시급(원)').fill('0');
      await form.getByLabel('월요일 근무').check();
      await form.getByLabel('월요일 시작').fill('10:00');
      await form.getByLabel('월요일 종료').fill('12:00');
      await form.getByLabel('월요일 휴게(분)').fill('150');
      await form.getByRole('button', { name: '계약 등록' }).click();

      const endError = form.locator('[data-field="endDate"] .field-error');
      await endError.filter({ hasText: '계약 종료일이 계약 시작일보다 빠릅니다.' }).waitFor();
      assert.equal(await form.getByLabel('계약 종료일').getAttribute('aria-invalid'), 'true');
      assert.match(await form.locator('[data-field="hourlyWage"] .field-error').innerText(), /0원/);
      assert.equal(await page.evaluate(() => document.activeElement.name), 'endDate', 'the first error has the focus');
      await screenshot(page, `${size}-contract-errors`);
      await assertLayout(page, `${size} contract form with errors`);
      await form.getByLabel('계약 종료일').fill('2026-12-31');
      assert.ok(await endError.isHidden(), 'an error goes away when its field changes');

      // Below the minimum wage of the contract's year: a warning on the field, then a question.
      await form.getByLabel('시급(원)').fill('10000');
      await form.locator('[data-field="hourlyWage"] .field-warning')
        .filter({ hasText: '2026년 최저임금(시간당 10,320원)보다 낮습니다.' }).waitFor();
      // The same worker already has a contract at this store for that time.
      assert.match(await form.locator('[data-field="startDate"] .field-warning').innerText(), /평일 계약 \(2026\.03\.01 ~ 2026\.12\.31\)/);
      await form.getByRole('button', { name: '계약 등록' }).click();
      await form.locator('[data-weekday="0"] .field-error').filter({ hasText: '휴게시간(150분)이 근무시간(2시간)보다 깁니다.' }).waitFor();
      await form.getByLabel('월요일 휴게(분)').fill('0');
      await form.getByRole('button', { name: '계약 등록' }).click();
      const question = page.getByRole('dialog');
      assert.match(await question.innerText(), /최저임금/);
      await question.getByRole('button', { name: '취소' }).click();
      assert.equal((await api('GET', `/api/contracts?storeId=${store}`)).length, 1, 'nothing saved silently');

      // A contract with no working day only warns.
      await form.getByLabel('월요일 근무').uncheck();
      await form.getByText('근무하는 요일이 없습니다.', { exact: false }).waitFor();
      assertNoPageErrors(page);
    });
  });
}

test('the contract list shows a wage below the minimum wage', async () => {
  const low = (await api('POST', '/api/contracts', {
    storeId: store, workerId: worker, title: '낮은 시급', startDate: '2026-01-01', endDate: '2026-02-28', hourlyWage: 9860,
    weeklyPattern: weekdays(),
  })).id;
  const page = await openAt(PHONE, '#/contracts');
  const card = page.locator('table.data tbody tr', { hasText: '낮은 시급' });
  await card.locator('.wage-warning').filter({ hasText: '최저임금 미달' }).waitFor();
  // 40 hours a week and no weekly holiday day: the 주휴 warning beside its pay.
  await card.locator('.holiday-warning').filter({ hasText: '주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.' }).waitFor();
  assert.equal(await page.locator('table.data tbody tr', { hasText: '평일 계약' }).locator('.wage-warning').count(), 0);
  await screenshot(page, 'phone-contracts-wage-warning');
  await api('DELETE', `/api/contracts/${low}`);
  assertNoPageErrors(page);
});

test('regenerating shows what changes, overwrites hand-edited days only after the owner agrees, and marks them', async () => {
  await api('POST', '/api/generate-schedule', { contractId: contract, fromDate: '2026-04-01', toDate: '2026-04-30' });
  await api('POST', '/api/work-entries', { contractId: contract, storeId: store, workerId: worker, workDate: '2026-04-07',
    startTime: '13:00', endTime: '18:00', breakMinutes: 0, memo: '오후만' });
  await api('POST', '/api/work-entries', { contractId: contract, storeId: store, workerId: worker, workDate: '2026-04-11',
    startTime: '10:00', endTime: '14:00', breakMinutes: 0 });
  for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
    const page = await openAt(viewport, `#/schedule/month/${contract}?month=2026-04`);
    const edited = page.locator('td[data-date="2026-04-07"]');
    await edited.getByText('직접 수정').waitFor();
    assert.equal(await page.locator('td[data-date="2026-04-08"] .badge-edited').count(), 0);
    await page.getByRole('button', { name: '근무표 생성' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('직접 고친 1일이 계약 시간으로 바뀝니다.').waitFor();
    assert.match(await dialog.locator('li[data-date="2026-04-07"]').innerText(), /13:00~18:00 → 09:00~18:00/);
    assert.match(await dialog.innerText(), /근무일이 아닌 1일의 일정이 지워집니다/);
    assert.match(await dialog.innerText(), /지우는 날 1일/);
    await screenshot(page, `${size}-schedule-preview`);
    await assertLayout(page, `${size} regeneration preview`);
    await dialog.getByRole('button', { name: '취소' }).click();
    const april = await api('GET', `/api/work-entries?contractId=${contract}&month=2026-04`);
    assert.equal(april.find((e) => e.work_date === '2026-04-07').start_time, '13:00', 'nothing ran before agreeing');
    assert.ok(april.some((e) => e.work_date === '2026-04-11'));
    assertNoPageErrors(page);
  }
  const page = await openAt(DESKTOP, `#/schedule/month/${contract}?month=2026-04`);
  await page.getByRole('button', { name: '근무표 생성' }).click();
  await page.getByRole('dialog').getByRole('button', { name: '이대로 생성' }).click();
  await page.getByText('지운 날 1일.', { exact: false }).waitFor();
  await page.locator('td[data-date="2026-04-07"]').getByText('09:00~18:00').waitFor();
  assert.equal(await page.locator('.badge-edited').count(), 0);
  assertNoPageErrors(page);
});

test("a real contract's document shows the worker's own name in every section, its own date and minimum wage year", async () => {
  // Every attachable document included, so each section with a signer line is drawn.
  const tmpl = await api('GET', `/api/contracts/${contract}/template`);
  delete tmpl.contract;
  for (const id of Object.keys(tmpl.includeOptions)) tmpl.includeOptions[id] = true;
  await api('PUT', `/api/contract-templates/${contract}`, { template: tmpl });
  for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
    const page = await openAt(viewport, `#/documents/${contract}`);
    const doc = page.locator('#screen-documents .contract-document');
    await doc.waitFor();
    const text = await doc.innerText();
    assert.doesNotMatch(text, /홍길동|예시|\{[^}]+\}/);
    assert.doesNotMatch(text, /2026 년 12 월 21 일/);
    // Every line where the worker signs names the worker: no section keeps another name.
    let signerLines = 0;
    for (const line of await doc.locator('.doc-line').allInnerTexts()) {
      if (/^\s*(근무자|근로자|참석자)\s*:|\(성명\s*:|근로자\(을\):/.test(line)) {
        signerLines += 1;
        assert.match(line, /한진짜/, line);
      }
    }
    assert.ok(signerLines >= 10, `signer lines: ${signerLines}`);
    assert.match(await doc.locator('[data-section-id="minor-education"]').innerText(), /성명 정대표/);
    assert.match(await doc.locator('[data-section-id="work-rules"]').innerText(), /2026년 최저임금이 시간당 10,320원/);
    assert.match(await doc.locator('[data-section-id="contract-final"]').innerText(), /\d{4}년 \d{1,2}월 \d{1,2}일/);
    assert.doesNotMatch(await page.getByLabel('계약서 업그레이드 상태').innerText(), /양식 버전|1\.5\.24/);
    await screenshot(page, `${size}-document-own-name`, { fullPage: true });
    await assertLayout(page, `${size} document`);
    assertNoPageErrors(page);
  }
});

test('leaving an editor with unsaved changes asks first', async () => {
  const page = await openAt(DESKTOP, '#/workers');
  await page.getByRole('button', { name: '근로자 추가' }).click();
  await page.getByRole('form', { name: '근로자 등록' }).getByLabel('이름').fill('작성중');
  await page.getByRole('navigation').getByRole('link', { name: '매장', exact: true }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('저장하지 않은 내용이 있습니다.', { exact: false }).waitFor();
  await dialog.getByRole('button', { name: '계속 작성' }).click();
  assert.equal(await page.getByRole('form', { name: '근로자 등록' }).getByLabel('이름').inputValue(), '작성중');
  assert.match(page.url(), /#\/workers/);
  await page.getByRole('navigation').getByRole('link', { name: '매장', exact: true }).click();
  await page.getByRole('dialog').getByRole('button', { name: '떠나기' }).click();
  await page.locator('#screen-stores').waitFor();
  assertNoPageErrors(page);
});
