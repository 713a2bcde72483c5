// The contracts screen in Chromium: create a contract with a weekly pattern, change its wage with
// a reason and a future effective date, and see the revision and the old wage still in force.
// The server's clock stands at 2025-06-16 KST.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, openScreen, screenshot, apiAs, assertLayout, PHONE } from './support.mjs';

let suite;
let server;
let token;
let api;

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2025-06-16T09:00:00+09:00' } });
  server = suite.server;
  token = await server.loginOwner();
  api = apiAs(server, token);
  const store = await api('POST', '/api/stores', { storeName: '계약점', defaultHourlyWage: 10320 });
  await api('POST', '/api/workers', { storeId: store.id, name: '박계약' });
  await api('POST', '/api/stores', { storeName: '다섯명점', hasFiveOrMore: true, defaultHourlyWage: 10320 });
});
after(() => suite?.close());

test('a wage change with a reason and a future date keeps the old wage in force and shows the revision', async () => {
  const page = await suite.newPage();
  await loginAsOwner(page, server);
  await page.locator('#store-select').selectOption({ label: '계약점' });
  await openScreen(page, '계약');

  // Create: worker, title, period, wage and a Monday/Wednesday pattern.
  await page.getByRole('button', { name: '계약 추가' }).click();
  const create = page.getByRole('form', { name: '근로계약 등록' });
  await create.getByLabel('근로자').selectOption({ label: '박계약' });
  await create.getByLabel('계약명').fill('홀 근무 계약');
  await create.getByLabel('계약 시작일').fill('2025-06-01');
  assert.equal(await create.getByLabel('시급(원)').inputValue(), '10320');
  await create.getByLabel('급여 지급방식').selectOption('weekly');
  assert.equal(await create.getByLabel('급여 지급일').inputValue(), 'last_workday');
  for (const day of ['월', '수']) {
    await create.getByLabel(`${day}요일 근무`).check();
    await create.getByLabel(`${day}요일 시작`).fill('10:00');
    await create.getByLabel(`${day}요일 종료`).fill('16:00');
    await create.getByLabel(`${day}요일 휴게(분)`).fill('30');
  }
  await create.getByRole('button', { name: '계약 등록' }).click();
  await page.getByText('근로계약을 등록했습니다.').waitFor();
  const row = page.locator('table.data tbody tr', { hasText: '박계약' });
  await row.getByText('10,320원').waitFor();

  const [saved] = await api('GET', '/api/contracts');
  assert.equal(saved.pay_type, 'weekly');
  assert.equal(saved.pay_day_type, 'last_workday');
  assert.deepEqual(saved.weekly_pattern, {
    0: { enabled: true, start: '10:00', end: '16:00', breakMinutes: 30 },
    2: { enabled: true, start: '10:00', end: '16:00', breakMinutes: 30 },
  });

  // Edit: the change section appears only once a term changes; a missing reason is refused in place.
  await row.getByRole('button', { name: '박계약 계약 수정' }).click();
  const edit = page.getByRole('form', { name: '근로계약 수정' });
  const changeSection = edit.locator('fieldset.change-section');
  await edit.getByLabel('계약명').waitFor();
  assert.equal(await changeSection.isVisible(), false);
  await edit.getByLabel('시급(원)').fill('11000');
  await changeSection.waitFor();
  await edit.getByLabel('변경 적용일').fill('2025-07-01');
  await edit.getByRole('button', { name: '저장' }).click();
  await edit.getByRole('alert').filter({ hasText: '계약 내용을 변경한 사유를 입력하세요.' }).waitFor();
  assert.equal((await api('GET', '/api/contracts'))[0].hourly_wage, 10320);

  await edit.getByLabel('변경 사유').fill('최저임금 인상 반영');
  await edit.getByRole('button', { name: '저장' }).click();
  await page.getByText('2025.07.01부터 적용되는 변경 이력을 만들었습니다.', { exact: false }).waitFor();

  // The list: the old wage is in force today; the change waits for its date.
  const changed = page.locator('table.data tbody tr', { hasText: '박계약' });
  assert.equal(await changed.locator('.active-wage').textContent(), '10,320원');
  await changed.getByText('최신 계약 11,000원').waitFor();
  await changed.getByText('2025.07.01').waitFor();
  await changed.getByText('1건').waitFor();
  await screenshot(page, 'contracts-list');

  // The history: the revision with its reason and the wage before → after.
  await changed.getByRole('button', { name: '박계약 변경 이력' }).click();
  const revision = page.locator('article.revision[data-revision="1"]');
  await revision.waitFor();
  assert.match(await revision.textContent(), /적용일 2025\.07\.01/);
  assert.match(await revision.textContent(), /최저임금 인상 반영/);
  const detail = revision.locator('table.data tbody tr', { hasText: '시급' });
  assert.match(await detail.textContent(), /10,320원.*→.*11,000원/);
  assert.equal(await revision.locator('table.data tbody tr').count(), 1); // only the wage changed
  await page.getByText('오늘 적용 시급 10,320원').waitFor();
  await screenshot(page, 'contracts-history');

  const [after] = await api('GET', '/api/contracts');
  assert.equal(after.hourly_wage, 11000);
  assert.equal(after.active_hourly_wage, 10320);
  assert.equal(after.next_effective_date, '2025-07-01');
  assert.deepEqual(page.problems.filter((p) => p.startsWith('page error')), []);
});

test('a new contract proposes its weekly holiday day and says what the law asks of premiums by store size', async () => {
  const page = await suite.newPage({ viewport: PHONE });
  await loginAsOwner(page, server);
  await page.locator('#store-select').selectOption({ label: '계약점' });
  await openScreen(page, '계약');
  await page.getByRole('button', { name: '계약 추가' }).click();
  const create = page.getByRole('form', { name: '근로계약 등록' });
  const holiday = create.getByLabel('주휴수당 지급요일');
  const note = create.locator('.premium-note');
  // Under five: the premiums are the contract's own choice.
  await note.getByText('상시 근로자 5인 미만 사업장은 연장·야간·휴일근로 가산수당이 법으로 정해져 있지 않습니다.', { exact: false }).waitFor();
  assert.equal(await holiday.inputValue(), '');
  // Mon–Fri 09:00–13:00: Sunday is proposed; choosing none warns, 20 hours a week being owed a holiday.
  for (const day of ['월', '화', '수', '목', '금']) {
    await create.getByLabel(`${day}요일 근무`).check();
    await create.getByLabel(`${day}요일 시작`).fill('09:00');
    await create.getByLabel(`${day}요일 종료`).fill('13:00');
  }
  assert.equal(await holiday.inputValue(), 'sun');
  await holiday.selectOption({ label: '정하지 않음' });
  await create.getByText('주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.').waitFor();
  await holiday.scrollIntoViewIfNeeded();
  await screenshot(page, 'contract-form-holiday-390');
  // Five or more: a multiplier below 1.5 is saved, with the warning.
  await create.locator('select[name="storeId"]').selectOption({ label: '다섯명점' });
  assert.equal(await note.isVisible(), false, 'nothing to say at 1.5');
  await create.getByLabel('연장근로 가산배율').fill('1.2');
  await note.getByText('5인 이상 사업장은 연장·야간·휴일근로에 50% 이상 가산해야 합니다.').waitFor();
  await note.scrollIntoViewIfNeeded();
  await screenshot(page, 'contract-form-premiums-390');
  await assertLayout(page, 'contract form 390');
});
