// The worker's first-login card on the owner's worker screen, at the counter PC and on a phone:
// the worker page's QR and link, the login name and the first password (until the worker has
// changed it), printable; sent through the share sheet where the browser has one, else copied.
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

test('without a share sheet the card is copied', async () => {
  const page = await suite.newPage({ viewport: PHONE, isMobile: true, hasTouch: true });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.baseUrl });
  await page.addInitScript(() => { delete Navigator.prototype.share; delete Navigator.prototype.canShare; });
  const dialog = await openCard(page, '박공유');
  await dialog.getByRole('button', { name: '보내기' }).click();
  await dialog.getByText('안내문을 복사했습니다. 메신저에 붙여 넣어 보내세요.').waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /박공유님 근무 관리 첫 로그인 안내/);
  assert.match(copied, /처음 비밀번호: 7890/);
  await screenshot(page, 'first-login-card-copied-390');
  assertNoPageErrors(page);
});
