// Payslips to the worker's phone in Chromium: the owner calculates a store month's payslips,
// enters deductions and reads the checks ("ok", "diff", "manual" with the difference and the
// formula in words), opens a worker's wage statement, prints it on one A4 page and issues it;
// the welfare report's tables and their CSV downloads (UTF-8 with a byte-order mark); the worker
// opens the issued statement on a phone with every formula. Every owner screen is checked at
// 390×844 and 1366×800. The server's clock stands at 20 June 2025.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startSuite, loginAsOwner, openScreen, screenshot, apiAs, assertLayout, assertNoPageErrors, writeRows, PHONE, DESKTOP } from './support.mjs';

let suite;
let server;
let api;
let store;
const contracts = {};

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2025-06-20T10:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', { storeName: '명세서 테스트 편의점 합정역점', ownerName: '김사장', businessNo: '1234567890' })).id;
  const pattern = (start, end, breakMinutes = 0) => {
    const days = {};
    for (const key of ['0', '1', '2', '3', '4']) days[key] = { enabled: true, start, end, breakMinutes };
    return days;
  };
  const people = [
    ['김하나', '010-2222-3333', { taxMethod: 'business_3_3', weeklyPattern: pattern('09:00', '13:00') }],
    ['박두리', '010-4444-5555', { weeklyPattern: pattern('18:00', '23:00', 30), job: '야간 계산대' }],
    ['최세번째근로자이름이긴사람', '', { taxMethod: 'daily_worker', employmentType: 'daily', weeklyPattern: pattern('10:00', '20:00', 60) }],
  ];
  for (const [name, phone, terms] of people) {
    const worker = (await api('POST', '/api/workers', { storeId: store, name, phone })).id;
    contracts[name] = (await api('POST', '/api/contracts', {
      storeId: store, workerId: worker, title: '2025년 근로계약', startDate: '2025-01-01', hourlyWage: 10030,
      weeklyHolidayPayDay: 'sun', ...terms,
    })).id;
    await api('POST', '/api/generate-schedule', { contractId: contracts[name], fromDate: '2025-06-01', toDate: '2025-06-30' });
  }
});
after(() => suite?.close());

// Confirmed actual work as the review endpoint leaves it for clock records on those dates. No
// request makes it: actual work comes only from clock records, and these would have to be clocked
// at moments already past, while the clock-in endpoint records the present one.
function confirmedWork(name, dates, start, end) {
  const sql = [];
  for (const date of dates) {
    sql.push(`INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, attendance_status, approval_status, source, confirmed_at, created_at, updated_at) SELECT 'actual_${name}_${date}', id, store_id, worker_id, '${date}', '${start}', '${end}', 'normal', 'confirmed', 'attendance', '${date}T20:00:00', '${date}T20:00:00', '${date}T20:00:00' FROM contracts WHERE id = '${contracts[name]}';`);
  }
  writeRows(server, sql);
}

async function ownerPage(viewport) {
  const page = await suite.newPage({ viewport, acceptDownloads: true });
  await loginAsOwner(page, server);
  await page.locator('#store-select').selectOption({ label: '명세서 테스트 편의점 합정역점' });
  return page;
}

test('the owner calculates the month, checks deductions and issues a wage statement', async () => {
  const page = await ownerPage(DESKTOP);
  await openScreen(page, '급여명세서');
  await page.getByLabel('급여 월').fill('2025-06');
  await page.getByLabel('급여 월').dispatchEvent('change');
  await page.getByRole('button', { name: '이 달 모두 계산' }).click();
  await page.getByText('3명의 2025년 6월 급여명세서를 계산했습니다.').waitFor();

  // 21 weekdays of 4 hours and four weekly holidays of 4 hours at 10,030 won: 1,003,000 won, 3.3% of it 33,099.
  const hana = () => page.locator('.slip-card[data-worker="김하나"]');
  assert.match(await hana().locator('.gross').innerText(), /1,003,000원/);
  await hana().getByLabel('김하나 공제액').fill('32599');
  await hana().getByRole('button', { name: '공제 저장' }).click();
  await page.locator('.slip-card[data-worker="김하나"] .slip-figures', { hasText: '32,599원' }).waitFor();
  const words = await hana().locator('.slip-check').innerText();
  assert.equal(await hana().getAttribute('data-status'), 'diff');
  assert.match(words, /공제 차이/);
  assert.match(words, /예상 공제액 33,099원보다 500원 적습니다 \(입력 32,599원\)/);
  assert.match(words, /계산방법: 총 지급액 × 3\.3%/);
  await hana().getByLabel('김하나 공제액').fill('33099');
  await hana().getByRole('button', { name: '공제 저장' }).click();
  await page.locator('.slip-card[data-worker="김하나"][data-status="ok"]').waitFor();
  assert.match(await hana().locator('.slip-check').innerText(), /공제 일치.*예상 공제액 33,099원과 같습니다/s);
  assert.match(await page.locator('.slip-card[data-worker="박두리"] .slip-check').innerText(),
    /직접 확인.*근로소득 간이세액표 적용.*공제대상 가족 1명/s);
  assert.match(await page.locator('.slip-card[data-worker="최세번째근로자이름이긴사람"] .slip-check').innerText(),
    /일용근로소득 원천징수/);
  assert.match(await page.locator('.slip-card[data-worker="김하나"] .slip-weekly summary').innerText(), /주휴수당 5주 모두 계산과 같습니다/);
  await screenshot(page, 'payslips-1366', { fullPage: true });
  await assertLayout(page, 'desktop payslips');

  // The wage statement of 박두리: night work in words, then printed and issued.
  await page.locator('.slip-card[data-worker="박두리"]').getByRole('link', { name: '임금명세서' }).click();
  await page.locator('#screen-wage-statement .wage-doc').waitFor();
  const doc = await page.locator('.wage-doc').innerText();
  assert.match(doc, /박두리/);
  assert.match(doc, /2025\.07\.10/); // 익월 10일
  // Each formula multiplies out: 5,670 min / 60 × 10,030 = 947,835; 21 h × 10,030 × 50% =
  // 105,315; 18 h × 10,030 = 180,540.
  assert.match(doc, /기본 94시간 30분 × 10,030원\s*947,835원/);
  assert.match(doc, /야간 21시간 × 10,030원 × 50%\s*105,315원/);
  assert.match(doc, /주휴 18시간 × 10,030원\s*180,540원/);
  assert.match(doc, /공제 없음/);
  await page.getByText('교부하기 전에는 근로자에게 보이지 않습니다.').waitFor();
  await screenshot(page, 'wage-statement-1366', { fullPage: true });
  await assertLayout(page, 'desktop wage statement');

  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('.app-header').isVisible(), false, 'the app header is not printed');
  assert.equal(await page.locator('.wage-toolbar').isVisible(), false, 'the buttons are not printed');
  await screenshot(page, 'wage-statement-print', { fullPage: true });
  const pdf = await page.pdf({ preferCSSPageSize: true });
  assert.equal((pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one A4 page');
  await page.emulateMedia({ media: 'screen' });

  // Issuing asks first, naming what the worker will receive.
  await page.getByRole('button', { name: '근로자에게 교부' }).click();
  const ask = page.getByRole('dialog', { name: '임금명세서 교부' });
  assert.match(await ask.innerText(), /박두리님에게 2025년 6월 임금명세서를 교부할까요\?/);
  await ask.getByRole('button', { name: '교부' }).click();
  await page.getByText('박두리님에게 2025년 6월 임금명세서를 교부했습니다.').waitFor();
  assert.match(await page.locator('.wage-issued').innerText(), /교부함/);
  await page.getByRole('link', { name: '급여명세서 목록' }).click();
  await page.locator('.slip-card[data-worker="박두리"] .badge-ok', { hasText: '교부' }).waitFor();
  assertNoPageErrors(page);
});

test('the welfare report shows both filings and downloads them as CSV with a byte-order mark', async () => {
  confirmedWork('김하나', ['2025-06-02', '2025-06-03'], '09:00', '13:00');
  confirmedWork('최세번째근로자이름이긴사람', ['2025-06-05', '2025-06-12'], '10:00', '20:00');
  const page = await ownerPage(DESKTOP);
  await page.goto(server.url(`/#/welfare?year=2025&month=2025-06&store=${store}`));
  await page.locator('#screen-welfare [data-section="remuneration"] table.data').waitFor();
  const remuneration = await page.locator('[data-section="remuneration"]').innerText();
  assert.match(remuneration, /보수총액신고서 2025년/);
  assert.match(remuneration, /김하나/);
  assert.match(remuneration, /박두리/);
  assert.match(remuneration, /80,240원/); // 김하나: two confirmed mornings of 4 hours at 10,030 won
  const daily = await page.locator('[data-section="daily"]').innerText();
  assert.match(daily, /최세번째근로자이름이긴사람/);
  assert.match(daily, /5, 12/);
  assert.match(daily, /2일/);
  assert.match(await page.locator('[data-section="missing"]').innerText(), /사업장관리번호/);
  await screenshot(page, 'welfare-1366', { fullPage: true });
  await assertLayout(page, 'desktop welfare');

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('[data-section="remuneration"]').getByRole('button', { name: 'CSV 내려받기' }).click(),
  ]);
  assert.match(download.suggestedFilename(), /^보수총액신고_.*_2025\.csv$/);
  const bytes = fs.readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = bytes.toString('utf8').slice(1).trim().split('\r\n');
  assert.equal(lines[0].split(',')[0], '성명');
  assert.equal(lines.length, 3); // the header and the two workers who start this year
  const [dailyCsv] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('[data-section="daily"]').getByRole('button', { name: 'CSV 내려받기' }).click(),
  ]);
  const dailyText = fs.readFileSync(await dailyCsv.path(), 'utf8');
  assert.match(dailyText, /^\uFEFF성명,주민등록번호,전화번호,직종/);
  // Two days of ten hours without a break: eight regular and two overtime hours each.
  assert.match(dailyText, /\r\n최세번째근로자이름이긴사람,,,,,,,5 12,2,2,20,220660,220660,,0,0\r\n$/);
  assertNoPageErrors(page);
});

test('every payslip screen fits a phone and a PC', async () => {
  const slips = await api('GET', `/api/payslips?storeId=${store}`);
  const slip = slips.find((s) => s.worker_name === '박두리');
  for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
    const page = await ownerPage(viewport);
    for (const [name, hash, ready] of [
      ['payslips', '#/payslips?month=2025-06', '#screen-payslips .slip-card'],
      ['wage-statement', `#/wage-statement/${slip.id}`, '#screen-wage-statement .wage-doc'],
      ['welfare', '#/welfare?year=2025&month=2025-06', '#screen-welfare [data-section="daily"]'],
    ]) {
      await page.goto(server.url(`/${hash}${hash.includes('?') ? '&' : '?'}store=${store}`));
      await page.locator(ready).first().waitFor();
      await page.waitForTimeout(150);
      await screenshot(page, `${size}-${name}`, { fullPage: true });
      await assertLayout(page, `${size} ${name}`);
    }
    if (size === 'phone') {
      await openScreen(page, '보험 신고');
      await openScreen(page, '급여명세서');
    }
    assertNoPageErrors(page);
  }
});

test('the worker opens the issued statement on a phone, with its formulas', async () => {
  const phone = await suite.newPage({ viewport: PHONE, isMobile: true, hasTouch: true });
  await phone.goto(server.url('/worker.html'));
  await phone.getByLabel('휴대폰 번호 또는 이름').fill('01044445555');
  await phone.getByLabel('비밀번호').fill('5555t!');
  await phone.getByRole('button', { name: '로그인' }).click();
  // The first login replaces the first password before anything else.
  await phone.getByLabel('지금 비밀번호').fill('5555t!');
  await phone.getByLabel('새 비밀번호', { exact: true }).fill('명세서보기55');
  await phone.getByLabel('새 비밀번호 확인').fill('명세서보기55');
  await phone.getByRole('button', { name: '비밀번호 변경' }).click();
  await phone.getByRole('heading', { name: '내 급여명세서' }).waitFor();
  const item = phone.locator('.wage-open[data-month="2025-06"]');
  await item.waitFor();
  assert.match(await item.innerText(), /2025년 6월 임금명세서/);
  await screenshot(phone, 'worker-wage-list-390', { fullPage: true });
  await assertLayout(phone, 'worker statements list');
  await item.tap();
  await phone.locator('.worker-wage .wage-doc').waitFor();
  const doc = await phone.locator('.worker-wage .wage-doc').innerText();
  assert.match(doc, /야간 21시간 × 10,030원 × 50%/);
  // Every pay line on the phone multiplies out to its amount: hours and minutes × wage (× premium).
  const rows = await phone.locator('.worker-wage .wage-table.earnings tbody tr').evaluateAll((trs) => trs.map((tr) =>
    [tr.querySelector('th').innerText, tr.querySelector('.formula').innerText, tr.querySelector('.num').innerText]));
  assert.deepEqual(rows.map(([name]) => name), ['기본급', '야간근로수당', '주휴수당']);
  for (const [name, formula, amount] of rows) {
    const m = formula.match(/^\S+ (?:(\d+)시간)? ?(?:([\d.]+)분)? × ([\d,]+)원(?: × ([\d.]+)%)?$/);
    assert.ok(m, `${name}: ${formula}`);
    const minutes = Number(m[1] || 0) * 60 + Number(m[2] || 0);
    const product = Math.round(minutes / 60 * Number(m[3].replaceAll(',', '')) * (m[4] ? Number(m[4]) / 100 : 1));
    assert.equal(`${product.toLocaleString('en-US')}원`, amount, `${name}: ${formula}`);
  }
  assert.match(doc, /실지급액/);
  await screenshot(phone, 'worker-wage-statement-390', { fullPage: true });
  await assertLayout(phone, 'worker statement');
  await phone.getByRole('button', { name: '← 목록으로' }).tap();
  await item.waitFor();

  // Another worker has received nothing.
  const other = await suite.newPage({ viewport: PHONE, isMobile: true, hasTouch: true });
  await other.goto(server.url('/worker.html'));
  await other.getByLabel('휴대폰 번호 또는 이름').fill('01022223333');
  await other.getByLabel('비밀번호').fill('3333t!');
  await other.getByRole('button', { name: '로그인' }).click();
  await other.getByLabel('지금 비밀번호').fill('3333t!');
  await other.getByLabel('새 비밀번호', { exact: true }).fill('아무것도없음33');
  await other.getByLabel('새 비밀번호 확인').fill('아무것도없음33');
  await other.getByRole('button', { name: '비밀번호 변경' }).click();
  await other.getByText('아직 받은 급여명세서가 없습니다.').waitFor();
  assertNoPageErrors(phone);
  assertNoPageErrors(other);
});
