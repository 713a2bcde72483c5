// The worker page on a phone in Chromium: the first login asks for a new password before it
// goes on, the server's refusals are shown in place, and the next login goes straight through.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, screenshot, apiAs, assertNoPageErrors } from './support.mjs';

let suite;
let server;

before(async () => {
  suite = await startSuite();
  server = suite.server;
  const api = apiAs(server, await server.loginOwner());
  const store = await api('POST', '/api/stores', { storeName: '본점' });
  await api('POST', '/api/workers', { storeId: store.id, name: '김알바', phone: '010-9876-5432' });
});
after(() => suite?.close());

test('the first login replaces the first password, and the next one goes straight on', async () => {
  const page = await suite.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  await page.goto(server.url('/worker.html'));
  await page.getByLabel('휴대폰 번호 또는 이름').fill('010-9876-5432');
  await page.getByLabel('비밀번호').fill('5432t!');
  await page.getByRole('button', { name: '로그인' }).click();

  await page.getByRole('heading', { name: '새 비밀번호 정하기' }).waitFor();
  await screenshot(page, 'worker-first-password');
  await page.getByLabel('지금 비밀번호').fill('5432t!');
  await page.getByLabel('새 비밀번호', { exact: true }).fill('5432t!');
  await page.getByLabel('새 비밀번호 확인').fill('5432t!');
  await page.getByRole('button', { name: '비밀번호 변경' }).click();
  await page.getByRole('alert').filter({ hasText: '처음 받은 비밀번호는 새 비밀번호로 쓸 수 없습니다.' }).waitFor();

  await page.getByLabel('새 비밀번호', { exact: true }).fill('바다소리77');
  await page.getByLabel('새 비밀번호 확인').fill('바다소리77');
  await page.getByRole('button', { name: '비밀번호 변경' }).click();
  await page.getByRole('heading', { name: '김알바님의 근무시간' }).waitFor();
  await screenshot(page, 'worker-signed-in');

  // The kept session goes on at once; the old password no longer works, the new one does.
  await page.reload();
  await page.getByRole('heading', { name: '김알바님의 근무시간' }).waitFor();
  const old = await server.request('POST', '/api/auth/login', { username: '01098765432', password: '5432t!' });
  assert.equal(old.status, 400);
  const fresh = await server.request('POST', '/api/auth/login', { username: '01098765432', password: '바다소리77' });
  assert.equal(fresh.status, 200);
  assert.equal(fresh.body.passwordChangeRequired, false);
  assertNoPageErrors(page);
});
