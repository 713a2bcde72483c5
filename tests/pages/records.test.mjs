// The inspector's records in Chromium: the register of workers and the wage ledger read from the
// confirmed statements, printed on A4 (the ledger in landscape) and downloaded as .xlsx; the
// severance estimate with its formulas on the workers screen; the start screen's severance due
// date and one-year anniversary; the inspection bundle built with its progress bar and
// downloaded from the settings screen. Each at 1366×800 and 390×844. The clock stands at
// 10 July 2025.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { startSuite, loginAsOwner, openScreen, screenshot, apiAs, workerApiAs, assertLayout, assertNoPageErrors, writeRows, PHONE, DESKTOP } from './support.mjs';
import { assertAccessible } from './accessibility.mjs';

let suite;
let server;
let api;
let store;
let retired;

const pattern = (start, end) => {
  const days = {};
  for (const key of ['0', '1', '2', '3', '4']) days[key] = { enabled: true, start, end, breakMinutes: 0 };
  return days;
};

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2025-07-10T10:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', { storeName: '서류 테스트 분식 망원점', ownerName: '한사장', businessNo: '2208512345' })).id;
  retired = (await api('POST', '/api/workers', { storeId: store, name: '윤퇴직', phone: '010-7777-8888', birthDate: '1990-05-06', address: '서울시 마포구 망원로 1' })).id;
  const contract = (await api('POST', '/api/contracts', {
    storeId: store, workerId: retired, title: '근로계약', startDate: '2024-03-04', hourlyWage: 10000, job: '조리',
    weeklyHolidayPayDay: 'sun', weeklyPattern: pattern('09:00', '13:00'),
  })).id;
  const newcomer = (await api('POST', '/api/workers', { storeId: store, name: '강일년' })).id;
  await api('POST', '/api/contracts', { storeId: store, workerId: newcomer, title: '근로계약', startDate: '2024-07-25', hourlyWage: 10030, weeklyPattern: pattern('14:00', '18:00') });
  // A quarter of work confirmed from clock records, and 윤퇴직 retired on 30 June: no request makes
  // either. Actual work comes only from clock records, which would lie at moments already past; a
  // worker retires through the API only by a resignation letter, and a letter's date is today or later.
  const sql = [];
  for (let d = new Date('2025-04-01T00:00:00Z'); d <= new Date('2025-06-30T00:00:00Z'); d.setUTCDate(d.getUTCDate() + 1)) {
    if (d.getUTCDay() === 0 || d.getUTCDay() === 6) continue;
    const date = d.toISOString().slice(0, 10);
    sql.push(`INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, attendance_status, approval_status, source, confirmed_at, created_at, updated_at) VALUES ('actual_${date}', '${contract}', '${store}', '${retired}', '${date}', '09:00', '13:00', 'normal', 'confirmed', 'attendance', '${date}T20:00:00', '${date}T20:00:00', '${date}T20:00:00');`);
  }
  writeRows(server, sql);
  for (const month of ['2025-04', '2025-05', '2025-06']) await api('POST', '/api/payroll-statements/auto', { storeId: store, month });
  writeRows(server, [`UPDATE workers SET is_retired = 1, retired_date = '2025-06-30' WHERE id = '${retired}';`,
    `UPDATE contracts SET end_date = '2025-06-30' WHERE id = '${contract}';`]);
});
after(() => suite?.close());

async function ownerPage(viewport) {
  const page = await suite.newPage({ viewport, acceptDownloads: true });
  await loginAsOwner(page, server);
  await page.locator('#store-select').selectOption({ label: '서류 테스트 분식 망원점' });
  return page;
}

for (const [size, viewport] of [['1366', DESKTOP], ['390', PHONE]]) {
  test(`register and ledger print on A4 and download as .xlsx (${size})`, async () => {
    const page = await ownerPage(viewport);
    await openScreen(page, '근로감독 서류');
    await page.locator('.register-doc table.data').waitFor();
    const register = await page.locator('.register-doc').innerText();
    assert.match(register, /윤퇴직/);
    assert.match(register, /1990/);
    assert.match(register, /망원로 1/);
    assert.match(register, /조리/);
    await screenshot(page, `register-${size}`, { fullPage: true });
    await assertLayout(page, `register ${size}`);
    await assertAccessible(page, `register ${size}`);

    await page.getByRole('link', { name: '임금대장' }).click();
    await page.getByLabel('임금대장 월').fill('2025-06');
    await page.getByLabel('임금대장 월').dispatchEvent('change');
    await page.locator('.ledger-doc', { hasText: '2025년 06월' }).waitFor();
    const statements = await api('GET', `/api/payroll-statements?storeId=${store}`);
    const june = statements.find((s) => s.month === '2025-06' && s.statement_type === 'confirmed');
    const gross = `${june.gross_pay.toLocaleString('ko-KR')}원`;
    const ledger = await page.locator('.ledger-doc').innerText();
    assert.match(ledger, /윤퇴직/);
    assert.ok(ledger.includes(gross), `the ledger shows the statement's ${gross}`);
    assert.match(ledger, /시급 10,000원/);
    await screenshot(page, `ledger-${size}`, { fullPage: true });
    await assertLayout(page, `ledger ${size}`);
    await assertAccessible(page, `ledger ${size}`);

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: '엑셀(.xlsx) 내려받기' }).click();
    const file = await (await download).path();
    assert.equal(fs.readFileSync(file).subarray(0, 2).toString(), 'PK');

    if (size === '1366') {
      await page.emulateMedia({ media: 'print' });
      assert.equal(await page.locator('.app-header').isVisible(), false, 'the app header is not printed');
      assert.equal(await page.locator('.toolbar').isVisible(), false, 'the buttons are not printed');
      const pdf = await page.pdf({ preferCSSPageSize: true });
      const box = /\/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]/.exec(pdf.toString('latin1'));
      assert.ok(box && Number(box[1]) > Number(box[2]), 'the ledger prints in landscape');
      await page.emulateMedia({ media: 'screen' });
    }
    assertNoPageErrors(page);
    await page.close();
  });

  test(`severance on the workers screen and the start screen's reminders (${size})`, async () => {
    const page = await ownerPage(viewport);
    await page.locator('#screen-home').waitFor();
    const block = page.getByRole('region', { name: '퇴직금·근속 1년' });
    await block.waitFor();
    const text = await block.innerText();
    assert.match(text, /윤퇴직 퇴직금 지급/);
    assert.match(text, /2025\.07\.14/);
    assert.match(text, /강일년 근속 1년/);
    assert.match(text, /2025\.07\.24/);
    assert.match(text, /이후 퇴직하면 퇴직금 대상/);
    await screenshot(page, `home-severance-${size}`, { fullPage: true });
    await assertLayout(page, `home ${size}`);
    await assertAccessible(page, `home with severance ${size}`);

    await openScreen(page, '근로자');
    await page.getByRole('button', { name: '윤퇴직 퇴직금' }).click();
    const dialog = page.getByRole('dialog', { name: '퇴직금 · 윤퇴직' });
    await dialog.locator('.severance-figures').waitFor();
    const figures = await dialog.innerText();
    assert.match(figures, /퇴직금 지급 대상입니다/);
    assert.match(figures, /예상액/);
    assert.match(figures, /2024-03-04 ~ 2025-06-30 = 484일/);
    assert.match(figures, /÷ 91일/);
    assert.match(figures, /× 30일 × 484일 ÷ 365/);
    assert.match(figures, /지급 기한 2025\.07\.14/);
    await screenshot(page, `severance-${size}`);
    await assertAccessible(page, `severance dialog ${size}`);
    assertNoPageErrors(page);
    await page.close();
  });
}

test('the inspection bundle is built with a progress bar and downloaded (1366 and 390)', async () => {
  for (const [size, viewport] of [['1366', DESKTOP], ['390', PHONE]]) {
    const page = await ownerPage(viewport);
    await openScreen(page, '설정');
    const card = page.getByRole('region', { name: '근로감독 제출자료' });
    await card.getByRole('button', { name: '제출자료 묶음 만들기' }).click();
    await card.getByText(/완료 · 파일 \d+개/).waitFor();
    await screenshot(page, `bundle-${size}`, { fullPage: true });
    await assertLayout(page, `settings ${size}`);
    await assertAccessible(page, `settings with a bundle ${size}`);
    const download = page.waitForEvent('download');
    await card.getByRole('button', { name: '내려받기' }).click();
    const file = await (await download).path();
    const names = execFileSync('python3', ['-c', 'import zipfile,sys; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', file]).toString();
    assert.match(names, /index\.html/);
    assert.match(names, /임금대장\/임금대장-2025-06\.csv/);
    assertNoPageErrors(page);
    await page.close();
  }
});

test('the resignation dialog shows the severance as of the letter retirement date (390)', async () => {
  const leaving = (await api('POST', '/api/workers', { storeId: store, name: '서사직', phone: '010-3131-4242' })).id;
  await api('POST', '/api/contracts', { storeId: store, workerId: leaving, title: '근로계약', startDate: '2024-01-08', hourlyWage: 10030, weeklyPattern: pattern('09:00', '17:00') });
  const worker = await workerApiAs(server, '01031314242', '4242t!', '서사직비번4242');
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  await worker('POST', '/api/worker-resignations', { storeId: store, retirementDate: '2025-07-31', reason: '이사', signerName: '서사직', signatureDataUrl: png });
  const page = await ownerPage(PHONE);
  await openScreen(page, '근로자');
  await page.getByRole('button', { name: '서사직 사직서 보기' }).click();
  const dialog = page.getByRole('dialog', { name: '사직서 · 서사직' });
  await dialog.locator('.severance-figures').waitFor();
  const text = await dialog.innerText();
  assert.match(text, /퇴직금 지급 대상입니다/);
  assert.match(text, /퇴직일 2025\.07\.31 기준 · 지급 기한 2025\.08\.14/);
  assert.match(text, /2024-01-08 ~ 2025-07-31 = 571일/);
  await screenshot(page, 'resignation-severance-390', { fullPage: true });
  assertNoPageErrors(page);
  await page.close();
});

test('the worker form asks for the optional birth date and career note', async () => {
  const page = await ownerPage(PHONE);
  await openScreen(page, '근로자');
  await page.getByRole('button', { name: '근로자 추가' }).click();
  await page.getByLabel('이름').fill('신생일');
  await page.getByLabel('생년월일').fill('2001-02-03');
  await page.getByLabel('이력(경력)').fill('편의점 6개월');
  await page.getByRole('button', { name: '등록' }).click();
  await page.getByText('‘신생일’ 근로자를 등록했습니다.', { exact: false }).waitFor();
  const workers = await api('GET', `/api/workers?storeId=${store}`);
  const added = workers.find((w) => w.name === '신생일');
  assert.equal(added.birth_date, '2001-02-03');
  assert.equal(added.career_note, '편의점 6개월');
  assertNoPageErrors(page);
  await page.close();
});

// Last in this file: it records 윤퇴직's severance as paid, which the tests above still expect due.
test('severance marked paid leaves the start screen (1366) and reads as paid on a phone (390)', async () => {
  const page = await ownerPage(DESKTOP);
  await page.locator('#screen-home').waitFor();
  const block = page.getByRole('region', { name: '퇴직금·근속 1년' });
  await block.getByRole('link', { name: '윤퇴직 퇴직금 지급' }).click();
  await page.locator('#screen-workers table.data').waitFor();
  await page.getByRole('button', { name: '윤퇴직 퇴직금' }).click();
  const dialog = page.getByRole('dialog', { name: '퇴직금 · 윤퇴직' });
  await dialog.getByRole('button', { name: '퇴직금 지급 완료로 기록' }).click();
  await dialog.getByText('퇴직금 지급을 기록했습니다.', { exact: false }).waitFor();
  await screenshot(page, 'severance-paid-1366');
  await dialog.getByRole('button', { name: '닫기' }).click();
  const reminders = await api('GET', '/api/start-reminders');
  assert.deepEqual(reminders.severanceDue.map((d) => d.workerName), []);
  await openScreen(page, '시작');
  await page.locator('#screen-home').waitFor();
  const after = await page.getByRole('region', { name: '퇴직금·근속 1년' }).innerText();
  assert.doesNotMatch(after, /윤퇴직/);
  assert.match(after, /강일년 근속 1년/);
  assertNoPageErrors(page);
  await page.close();

  const phone = await ownerPage(PHONE);
  await openScreen(phone, '근로자');
  await phone.getByRole('button', { name: '윤퇴직 퇴직금' }).click();
  const shown = phone.getByRole('dialog', { name: '퇴직금 · 윤퇴직' });
  await shown.getByText('퇴직금 지급 완료로 기록됨', { exact: false }).waitFor();
  assert.equal(await shown.getByRole('button', { name: '퇴직금 지급 완료로 기록' }).count(), 0);
  await screenshot(phone, 'severance-paid-390');
  assertNoPageErrors(phone);
  await phone.close();
});
