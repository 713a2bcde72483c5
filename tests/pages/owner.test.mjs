// The owner's main page in Chromium: login and the default-password warning, stores, workers,
// the start screen's counts, server messages shown in place, and the return to the login on 401.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, openScreen, screenshot, OWNER_PASSWORD, apiAs, assertNoPageErrors } from './support.mjs';

let suite;
let server;
let token;
let api;

before(async () => {
  suite = await startSuite();
  server = suite.server;
  token = await server.loginOwner();
  api = apiAs(server, token);
});
after(() => suite?.close());

// A row of the visible data table that contains the text.
const row = (page, text) => page.locator('table.data tbody tr', { hasText: text });

describe('login', () => {
  test('a wrong password shows the server message; the owner is then warned about the default password', async () => {
    const page = await suite.newPage();
    await page.goto(server.url('/'));
    await assert.doesNotReject(page.getByLabel('계정').waitFor());
    assert.equal(await page.getByLabel('계정').inputValue(), '사장님');
    await screenshot(page, 'login');

    await page.getByLabel('비밀번호').fill('0000');
    await page.getByRole('button', { name: '로그인' }).click();
    await page.getByRole('alert').filter({ hasText: '계정명 또는 비밀번호가 맞지 않습니다.' }).waitFor();

    await page.getByLabel('비밀번호').fill(OWNER_PASSWORD);
    await page.getByRole('button', { name: '로그인' }).click();
    const warning = page.locator('.banner-warning');
    await warning.waitFor();
    assert.match(await warning.textContent(), /초기 비밀번호/);
    await page.locator('.stat').first().waitFor();
    await screenshot(page, 'home');

    // The token is kept: a reload stays logged in.
    await page.reload();
    await page.locator('.app-header').waitFor();
    assert.equal(await page.locator('.login-form').count(), 0);
    assertNoPageErrors(page);
  });

  test('a stale token on any request sends the user back to the login with the server message', async () => {
    const page = await suite.newPage();
    await loginAsOwner(page, server);
    // The start screen's own requests finish first: one of them meeting the stale token would
    // show the login before the click below.
    await page.locator('#screen-home .stat').first().waitFor();
    await page.waitForLoadState('networkidle');
    await page.evaluate(() => localStorage.setItem('tolva.token', 'not-a-session'));
    await page.getByRole('navigation').getByRole('link', { name: '매장', exact: true }).click();
    await page.locator('.login-form').waitFor();
    await page.getByText('로그인이 필요합니다.').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('tolva.token')), null);
    assertNoPageErrors(page);
  });

  test('a page module that cannot be loaded leaves a message, not a blank page', async () => {
    const page = await suite.newPage();
    await page.route('**/js/screens/workers.js', (route) => route.abort());
    await page.goto(server.url('/'));
    await page.getByRole('alert').filter({ hasText: '화면을 불러오지 못했습니다.' }).waitFor();
  });
});

describe('stores', () => {
  test('create, list, edit and delete a store; a store without a name shows the server message', async () => {
    const page = await suite.newPage();
    await loginAsOwner(page, server);
    await openScreen(page, '매장');
    await page.getByRole('button', { name: '매장 추가' }).click();
    const form = page.getByRole('form', { name: '매장 등록' });

    await form.getByLabel('대표자명').fill('김사장');
    await form.getByLabel('사업자등록번호').fill('123-45-6789');
    await form.getByLabel('매장 전화번호').fill('12345');
    await form.getByRole('button', { name: '등록' }).click();
    // Errors under their fields, the first focused; each goes away once its field changes.
    const nameError = form.locator('[data-field="storeName"] .field-error');
    await nameError.filter({ hasText: '매장명을 입력하세요.' }).waitFor();
    assert.equal(await form.getByLabel('매장명').getAttribute('aria-invalid'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'storeName');
    assert.match(await form.locator('[data-field="businessNo"] .field-error').innerText(), /숫자 10자리/);
    assert.match(await form.locator('[data-field="phone"] .field-error').innerText(), /전화번호/);
    await form.getByLabel('매장 전화번호').fill('0212345678');
    assert.ok(await form.locator('[data-field="phone"] .field-error').isHidden());
    assert.equal(await form.getByLabel('매장 전화번호').getAttribute('aria-invalid'), null);
    assert.equal((await api('GET', '/api/stores')).length, 0, 'nothing was sent');

    await form.getByLabel('매장명').fill('  행복카페 본점 ');
    await form.getByLabel('사업자등록번호').fill('1234567890');
    await form.getByLabel('주소').fill('서울시 마포구 월드컵로 1');
    await form.getByLabel('업태').fill('음식점업');
    await form.getByLabel('종목').fill('커피전문점');
    await form.getByLabel('기본 시급(원)').fill('12,000');
    await form.getByLabel('상시 근로자 5인 이상 사업장').check();
    await form.getByLabel('메모').fill('2층');
    await screenshot(page, 'stores-form');
    await form.getByRole('button', { name: '등록' }).click();

    await page.getByText('‘행복카페 본점’ 매장을 등록했습니다.').waitFor();
    const listed = row(page, '행복카페 본점');
    assert.match(await listed.textContent(), /12,000원/);
    assert.match(await listed.textContent(), /김사장/);
    assert.match(await listed.textContent(), /123-45-67890/, 'shown with its hyphens');
    assert.match(await listed.textContent(), /02-1234-5678/);
    assert.match(await listed.textContent(), /예/);
    assert.deepEqual(await page.locator('#store-select option').allTextContents(), ['전체 매장', '행복카페 본점']);
    await screenshot(page, 'stores');

    const [stored] = await api('GET', '/api/stores');
    assert.equal(stored.store_name, '행복카페 본점');
    assert.equal(stored.default_hourly_wage, 12000);
    assert.equal(stored.has_five_or_more, 1);
    assert.equal(stored.business_type, '음식점업');

    // Editing shows every stored field and sends the whole record back.
    await page.getByRole('button', { name: '행복카페 본점 수정' }).click();
    const edit = page.getByRole('form', { name: '매장 수정' });
    assert.equal(await edit.getByLabel('사업자등록번호').inputValue(), '1234567890');
    assert.equal(await edit.getByLabel('기본 시급(원)').inputValue(), '12000');
    assert.ok(await edit.getByLabel('상시 근로자 5인 이상 사업장').isChecked());
    await edit.getByLabel('매장명').fill('행복카페 합정점');
    await edit.getByLabel('상시 근로자 5인 이상 사업장').uncheck();
    await edit.getByLabel('기본 시급(원)').fill('');
    await edit.getByRole('button', { name: '저장' }).click();
    await page.getByText('매장 정보를 저장했습니다.').waitFor();
    assert.match(await row(page, '행복카페 합정점').textContent(), /10,320원.*아니오/);
    const [edited] = await api('GET', '/api/stores');
    assert.equal(edited.memo, '2층');
    assert.equal(edited.has_five_or_more, 0);
    assert.equal(edited.default_hourly_wage, 10320);
    assert.deepEqual(await page.locator('#store-select option').allTextContents(), ['전체 매장', '행복카페 합정점']);

    // Deleting asks first; cancelling keeps the store.
    await page.getByRole('button', { name: '행복카페 합정점 삭제' }).click();
    const dialog = page.getByRole('dialog');
    assert.match(await dialog.textContent(), /행복카페 합정점/);
    assert.match(await dialog.textContent(), /근로기준법 제42조/);
    await screenshot(page, 'stores-delete');
    await dialog.getByRole('button', { name: '취소' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await row(page, '행복카페 합정점').count(), 1);

    await page.getByRole('button', { name: '행복카페 합정점 삭제' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '삭제' }).click();
    await page.getByText('‘행복카페 합정점’ 매장을 삭제했습니다.').waitFor();
    await page.getByText('등록된 매장이 없습니다.').waitFor();
    assert.deepEqual(await api('GET', '/api/stores'), []);
    assert.deepEqual(await page.locator('#store-select option').allTextContents(), ['전체 매장']);
    assertNoPageErrors(page);
  });
});

describe('workers', () => {
  let main;
  let second;

  before(async () => {
    main = (await api('POST', '/api/stores', { storeName: '중앙점' })).id;
    second = (await api('POST', '/api/stores', { storeName: '역전점' })).id;
  });

  test('create, list, edit, assign and delete a worker; a duplicate phone shows the server message', async () => {
    const page = await suite.newPage();
    await loginAsOwner(page, server);
    await page.locator('#store-select').selectOption({ label: '중앙점' });
    await openScreen(page, '근로자');
    await page.getByText('이 매장에 배정된 근로자가 없습니다.').waitFor();

    await page.getByRole('button', { name: '근로자 추가' }).click();
    const form = page.getByRole('form', { name: '근로자 등록' });
    assert.equal(await form.getByLabel('매장').inputValue(), main, 'the chosen store is the default');
    await form.getByLabel('이름').fill('이하늘');
    await form.getByLabel('연락처').fill('010-1234-5678');
    await form.getByLabel('은행').fill('국민은행');
    await screenshot(page, 'workers-form');
    await form.getByRole('button', { name: '등록' }).click();
    await page.getByText('‘이하늘’ 근로자를 등록했습니다. 로그인 계정은 01012345678입니다.').waitFor();

    const listed = row(page, '이하늘');
    const text = await listed.textContent();
    assert.match(text, /010-1234-5678/);
    assert.match(text, /01012345678/);
    assert.match(text, /0대/);
    assert.match(text, /중앙점/);
    assert.match(text, /재직/);

    // A second worker with the same phone: the server refuses and nothing is stored.
    await page.getByRole('button', { name: '근로자 추가' }).click();
    const again = page.getByRole('form', { name: '근로자 등록' });
    await again.getByLabel('이름').fill('박바다');
    await again.getByLabel('연락처').fill('1234');
    await again.getByRole('button', { name: '등록' }).click();
    await again.locator('[data-field="phone"] .field-error').filter({ hasText: '휴대폰' }).waitFor();
    await again.getByLabel('연락처').fill('01012345678');
    await again.getByRole('button', { name: '등록' }).click();
    await again.getByRole('alert').filter({ hasText: '같은 전화번호로 등록된 다른 근로자 계정이 있습니다.' }).waitFor();
    await screenshot(page, 'workers-error');
    await again.getByRole('button', { name: '취소' }).click();
    assert.equal((await api('GET', '/api/workers/all')).length, 1);

    // Edit: the form holds the stored values; a changed phone changes the login account.
    await page.getByRole('button', { name: '이하늘 수정' }).click();
    const edit = page.getByRole('form', { name: '근로자 수정' });
    assert.equal(await edit.getByLabel('은행').inputValue(), '국민은행');
    await edit.getByLabel('이름').fill('이하늘별');
    await edit.getByLabel('연락처').fill('010-9999-0000');
    await edit.getByRole('button', { name: '저장' }).click();
    await page.getByText(/‘이하늘별’ 근로자 정보를 저장했습니다. 연락처가 바뀌어 로그인 계정이 01099990000/).waitFor();
    assert.match(await row(page, '이하늘별').textContent(), /01099990000/);

    // Assign to the other store: both stores show, and the other store's list holds the worker.
    await page.getByRole('button', { name: '이하늘별 매장 배정' }).click();
    const dialog = page.getByRole('dialog');
    assert.deepEqual(await dialog.getByLabel('배정할 매장').locator('option').allTextContents(), ['역전점']);
    await screenshot(page, 'workers-assign');
    await dialog.getByRole('button', { name: '배정' }).click();
    await page.getByText('‘이하늘별’ 근로자를 ‘역전점’ 매장에 배정했습니다.').waitFor();
    assert.match(await row(page, '이하늘별').textContent(), /중앙점.*역전점|역전점.*중앙점/);
    await screenshot(page, 'workers');
    assert.equal((await api('GET', `/api/workers?storeId=${second}`)).length, 1);

    // The store selector narrows the list; "전체 매장" shows everyone.
    await api('POST', '/api/workers', { storeId: second, name: '최역전', phone: '010-5555-6666' });
    await page.locator('#store-select').selectOption({ label: '중앙점' });
    await row(page, '이하늘별').waitFor();
    assert.equal(await row(page, '최역전').count(), 0);
    await page.locator('#store-select').selectOption({ label: '전체 매장' });
    await row(page, '최역전').waitFor();
    assert.equal(await page.locator('table.data tbody tr').count(), 2);

    // Delete after confirmation.
    await page.getByRole('button', { name: '이하늘별 삭제' }).click();
    assert.match(await page.getByRole('dialog').innerText(), /근로계약과 서명, 근무표, 출퇴근 기록[\s\S]*3년 동안 보존/);
    await page.getByRole('dialog').getByRole('button', { name: '삭제' }).click();
    await page.getByText('‘이하늘별’ 근로자를 삭제했습니다.').waitFor();
    assert.equal(await row(page, '이하늘별').count(), 0);
    assert.deepEqual((await api('GET', '/api/workers/all')).map((w) => w.name), ['최역전']);
    assertNoPageErrors(page);
  });

  test('the start screen shows the counts of the chosen store and of all stores', async () => {
    const third = (await api('POST', '/api/stores', { storeName: '신규점' })).id;
    await api('POST', '/api/workers', { storeId: third, name: '정새봄', phone: '010-7777-8888' });
    const page = await suite.newPage();
    await loginAsOwner(page, server);
    await openScreen(page, '시작');
    const count = (key) => page.locator(`.stat[data-key="${key}"] .stat-value`).textContent();

    await page.locator('#store-select').selectOption({ label: '전체 매장' });
    await page.getByRole('heading', { name: /오늘 할 일/ }).waitFor();
    assert.equal(await count('stores'), '3곳');
    assert.equal(await count('workers'), '2명');

    await page.locator('#store-select').selectOption({ label: '신규점' });
    await page.getByRole('heading', { name: /신규점 오늘/ }).waitFor();
    assert.equal(await count('stores'), '3곳');
    assert.equal(await count('workers'), '1명');
    assert.equal(await count('contracts'), '0건');
    await screenshot(page, 'home-store');
    assertNoPageErrors(page);
  });
});

describe('password', () => {
  test('change-password refusals appear in place; a change removes the warning', async () => {
    const page = await suite.newPage();
    await loginAsOwner(page, server);
    await page.locator('.banner-warning').getByRole('button', { name: '비밀번호 변경' }).click();
    const form = page.locator('#screen-password form');
    await form.getByLabel('현재 비밀번호').fill(OWNER_PASSWORD);
    await form.getByLabel('새 비밀번호', { exact: true }).fill('abcd1');
    await form.getByLabel('새 비밀번호 확인').fill('abcd2');
    await form.getByRole('button', { name: '비밀번호 변경' }).click();
    await form.getByRole('alert').filter({ hasText: '새 비밀번호와 확인 값이 일치하지 않습니다.' }).waitFor();
    await screenshot(page, 'password');

    await form.getByLabel('새 비밀번호 확인').fill('abcd1');
    await form.getByRole('button', { name: '비밀번호 변경' }).click();
    await page.getByText('비밀번호를 변경했습니다.', { exact: false }).waitFor();
    assert.ok(await page.locator('.banner-warning').isHidden());

    const fresh = await suite.newPage();
    await loginAsOwner(fresh, server, 'abcd1');
    assert.ok(await fresh.locator('.banner-warning').isHidden());
    assertNoPageErrors(page);
  });
});
