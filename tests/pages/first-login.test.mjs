// The worker's first-login card on the owner's worker screen, at the counter PC and on a phone:
// the worker page's QR and link, the login name and the first password (until the worker has
// changed it), printable; sent through the share sheet where the browser has one, else copied,
// else shown to copy by hand. Signing links are sent the same way.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, openScreen, screenshot, apiAs, assertNoPageErrors, assertLayout, PHONE, DESKTOP } from './support.mjs';

let suite;
let server;
let api;

before(async () => {
  // This installation's own suffix, as a shop has it: the card is the only place to read it.
  suite = await startSuite({ env: { TOLVA_WORKER_PASSWORD_SUFFIX: '' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  const store = await api('POST', '/api/stores', { storeName: '카드점' });
  await api('POST', '/api/workers', { storeId: store.id, name: '이카드', phone: '010-2345-6789' });
  await api('POST', '/api/workers', { storeId: store.id, name: '박공유', phone: '010-3456-7890' });
});
after(() => suite?.close());

async function openCard(page, name) {
  await loginAsOwner(page, server);
  await openScreen(page, '근로자');
  await page.getByRole('button', { name: `${name} 첫 로그인 안내` }).click();
  const dialog = page.getByRole('dialog', { name: `${name}님 첫 로그인 안내` });
  await dialog.locator('.first-password, .first-login-facts dd').first().waitFor();
  return dialog;
}

test('the card shows how to start, and its first password logs in', async () => {
  const page = await suite.newPage({ viewport: DESKTOP });
  const dialog = await openCard(page, '이카드');
  const password = (await dialog.locator('.first-password').textContent()).trim();
  assert.match(password, /^6789[A-Za-z][!@#$%&*?+=]$/);
  assert.match(await dialog.textContent(), /01023456789/);
  assert.match(await dialog.getByRole('link').getAttribute('href'), /\/worker\.html$/);
  assert.ok(await dialog.getByAltText('근로자 페이지 QR 코드').isVisible());
  assert.match(await dialog.textContent(), /새 비밀번호를 정해야 합니다/);
  await assertLayout(page, 'first-login card at 1366');
  await screenshot(page, 'first-login-card-1366');

  const login = await server.request('POST', '/api/auth/login', { username: '01023456789', password });
  assert.equal(login.status, 200);
  assert.equal(login.body.passwordChangeRequired, true);

  // Printing shows the card alone.
  await page.emulateMedia({ media: 'print' });
  await page.evaluate(() => document.body.classList.add('printing-first-login'));
  assert.equal(await page.locator('.app-header').evaluate((el) => getComputedStyle(el).visibility), 'hidden');
  assert.equal(await page.locator('.first-login-card .first-password').evaluate((el) => getComputedStyle(el).visibility), 'visible');
  assert.equal(await page.locator('.first-login-actions').evaluate((el) => getComputedStyle(el).visibility), 'hidden');
  await screenshot(page, 'first-login-card-print');
  await page.evaluate(() => document.body.classList.remove('printing-first-login'));
  await page.emulateMedia({ media: 'screen' });

  // Once changed, the password is nobody's to read.
  await apiAs(server, login.body.token)('POST', '/api/auth/change-password',
    { currentPassword: password, newPassword: '카드비번2024', confirmPassword: '카드비번2024' });
  await dialog.getByRole('button', { name: '닫기' }).click();
  await page.getByRole('button', { name: '이카드 첫 로그인 안내' }).click();
  const again = page.getByRole('dialog', { name: '이카드님 첫 로그인 안내' });
  await again.getByText('근로자가 이미 새 비밀번호로 바꿨습니다.').waitFor();
  assert.equal(await again.locator('.first-password').count(), 0);
  assertNoPageErrors(page);
});

test('on a phone the card goes to the share sheet', async () => {
  const page = await suite.newPage({ viewport: PHONE, isMobile: true, hasTouch: true });
  await page.addInitScript(() => {
    window.__shared = [];
    navigator.share = async (data) => { window.__shared.push(data); };
    navigator.canShare = () => true;
  });
  const dialog = await openCard(page, '박공유');
  await assertLayout(page, 'first-login card at 390');
  await screenshot(page, 'first-login-card-390');
  await dialog.getByRole('button', { name: '보내기' }).click();
  await dialog.getByText('안내문을 보냈습니다.').waitFor();
  const [shared] = await page.evaluate(() => window.__shared);
  assert.match(shared.text, /로그인 계정: 01034567890/);
  assert.match(shared.text, /처음 비밀번호: 7890[A-Za-z][!@#$%&*?+=]/);
  assert.match(shared.url, /\/worker\.html$/);
  assertNoPageErrors(page);
});

// No share sheet (the counter PC, a phone browser without one): the card is copied; where the
// clipboard is refused as well, the text is shown selected for a copy by hand.
for (const [size, viewport] of [['1366', DESKTOP], ['390', PHONE]]) {
  const phone = viewport === PHONE ? { isMobile: true, hasTouch: true } : {};

  test(`without a share sheet the card is copied at ${size}`, async () => {
    const page = await suite.newPage({ viewport, ...phone });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.baseUrl });
    await page.addInitScript(() => { delete Navigator.prototype.share; delete Navigator.prototype.canShare; });
    const dialog = await openCard(page, '박공유');
    await dialog.getByRole('button', { name: '보내기' }).click();
    const said = dialog.getByText('안내문을 복사했습니다. 메신저에 붙여 넣어 보내세요.');
    await said.waitFor();
    const box = await said.boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `the answer is on screen (${JSON.stringify(box)})`);
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /박공유님 근무 관리 첫 로그인 안내/);
    assert.match(copied, /로그인 계정: 01034567890/);
    assert.match(copied, /처음 비밀번호: 7890[A-Za-z][!@#$%&*?+=]/);
    assert.match(copied, /근로자 페이지: http[^\n]*\/worker\.html/);
    await assertLayout(page, `first-login card copied at ${size}`);
    await screenshot(page, `first-login-card-copied-${size}`);
    assertNoPageErrors(page);
  });

  test(`with the clipboard refused too the card is shown to copy by hand at ${size}`, async () => {
    const page = await suite.newPage({ viewport, ...phone });
    await page.addInitScript(() => {
      delete Navigator.prototype.share;
      delete Navigator.prototype.canShare;
      Clipboard.prototype.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
      document.execCommand = () => false;
    });
    const dialog = await openCard(page, '박공유');
    await dialog.getByRole('button', { name: '보내기' }).click();
    // A finger long-presses to copy; at the PC the keys do.
    const label = viewport === PHONE ? '아래 안내문을 길게 눌러 복사한 뒤 메신저에 붙여 넣으세요.'
      : '아래 안내문이 선택되어 있습니다. Ctrl+C로 복사한 뒤 메신저에 붙여 넣으세요.';
    const area = dialog.getByRole('textbox', { name: label });
    await area.waitFor();
    assert.match(await area.inputValue(), /처음 비밀번호: 7890[A-Za-z][!@#$%&*?+=]/);
    const selection = await area.evaluate((el) => [el === document.activeElement, el.selectionStart, el.selectionEnd, el.value.length]);
    assert.deepEqual(selection, [true, 0, selection[3], selection[3]], 'focused with the whole text selected');
    assert.equal(await dialog.getByText('안내문을 복사했습니다.', { exact: false }).count(), 0);
    await assertLayout(page, `first-login card to copy by hand at ${size}`);
    await screenshot(page, `first-login-card-by-hand-${size}`);
    assertNoPageErrors(page);
  });
}

// A signing link goes the same way: on a phone a 보내기 button opens the share sheet with the
// link; without a share sheet there is no such button, and 링크 복사 copies it.
test('a signing link goes to the share sheet on a phone and is copied at the counter PC', async () => {
  const phonePage = await suite.newPage({ viewport: PHONE, isMobile: true, hasTouch: true });
  await phonePage.addInitScript(() => {
    window.__shared = [];
    navigator.share = async (data) => { window.__shared.push(data); };
    navigator.canShare = () => true;
  });
  await loginAsOwner(phonePage, server);
  await openScreen(phonePage, '매장');
  await phonePage.getByRole('button', { name: '카드점 사장님 서명 등록' }).click();
  const linkDialog = phonePage.getByRole('dialog', { name: '카드점 사장님 서명 등록' });
  const url = await linkDialog.getByRole('textbox', { name: '서명 링크' }).inputValue();
  await assertLayout(phonePage, 'signing link with the share button at 390');
  await screenshot(phonePage, 'signing-link-share-390');
  await linkDialog.getByRole('button', { name: '보내기' }).click();
  await linkDialog.getByText('보냈습니다.', { exact: true }).waitFor();
  const [shared] = await phonePage.evaluate(() => window.__shared);
  assert.equal(shared.url, url);
  assert.match(shared.title, /사장님 서명/);
  assertNoPageErrors(phonePage);

  const desk = await suite.newPage({ viewport: DESKTOP });
  await desk.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.baseUrl });
  await desk.addInitScript(() => { delete Navigator.prototype.share; delete Navigator.prototype.canShare; });
  await loginAsOwner(desk, server);
  await openScreen(desk, '매장');
  await desk.getByRole('button', { name: '카드점 사장님 서명 등록' }).click();
  const deskDialog = desk.getByRole('dialog', { name: '카드점 사장님 서명 등록' });
  await deskDialog.getByRole('button', { name: '링크 복사' }).click();
  await deskDialog.getByText('복사했습니다.', { exact: true }).waitFor();
  assert.equal(await deskDialog.getByRole('button', { name: '보내기' }).count(), 0);
  assert.equal(await desk.evaluate(() => navigator.clipboard.readText()), await deskDialog.getByRole('textbox', { name: '서명 링크' }).inputValue());
  await screenshot(desk, 'signing-link-copied-1366');
  assertNoPageErrors(desk);
});
