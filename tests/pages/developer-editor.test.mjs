// The developer template editor in Chromium (developer mode, this PC): it shows the saved
// default with its metadata, a section edited and saved comes back stamped with the version and
// change note, and the save answer names the backup of the document it replaced. Also the main
// page's offer of desktop shortcuts, which ends in three launchers on the server's desktop.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSuite, loginAsOwner, screenshot, assertNoPageErrors } from './support.mjs';

let suite;
let server;

before(async () => {
  suite = await startSuite({ env: { TOLVA_DEVELOPER_MODE: '1' } });
  server = suite.server;
});
after(() => suite?.close());

test('the editor edits a section and saves it with version, note and a backup', async () => {
  const page = await suite.newPage();
  await page.goto(server.url('/developer-contract-template.html'));
  await page.locator('#meta-source').filter({ hasText: '개발 DB 저장 원본' }).waitFor();
  assert.match(await page.locator('#meta-db').innerText(), /app\.db$/);
  assert.equal(await page.locator('#meta-app').innerText(), '1.5.24');
  const sections = page.locator('#sections > li');
  const count = await sections.count();
  assert.ok(count > 10, `the default has its sections, got ${count}`);
  await screenshot(page, 'developer-editor-1366');

  const first = sections.first();
  await first.locator('.dev-section-title').fill('당사자 표시');
  await first.locator('.dev-section-body').fill('사업체명: {매장명}\n근로자: {근로자명}');
  await page.locator('#factory-version').fill('2026.05-test');
  await page.locator('#change-note').fill('당사자 조항 문구 정리');
  assert.equal(await page.locator('#dirty-note').isVisible(), true);
  // The second section moves up to the top.
  const secondTitle = await sections.nth(1).locator('.dev-section-title').inputValue();
  await sections.nth(1).locator('[data-move="-1"]').click();
  assert.equal(await sections.first().locator('.dev-section-title').inputValue(), secondTitle);

  await page.locator('#save').click();
  const notice = page.locator('#notice.notice-success');
  await notice.waitFor();
  const text = await notice.innerText();
  assert.match(text, /원본 버전: 2026\.05-test/);
  assert.match(text, /이전 원본 백업: .*developer-template-backups\/contract-template-before-\d{8}-\d{6}-\d{6}\.json/);
  assert.match(text, /build-release\.ps1 실행 시 다음 신규 설치 배포본에 포함됩니다\./);
  assert.equal(await page.locator('#dirty-note').isVisible(), false);

  const backups = fs.readdirSync(path.join(server.dataDir, 'developer-template-backups'));
  assert.equal(backups.length, 1);

  // What the server now holds, as a reload shows it.
  await page.reload();
  await page.locator('#meta-version').filter({ hasText: '2026.05-test' }).waitFor();
  assert.equal(await page.locator('#change-note').inputValue(), '당사자 조항 문구 정리');
  assert.equal(await sections.first().locator('.dev-section-title').inputValue(), secondTitle);
  assert.equal(await sections.nth(1).locator('.dev-section-title').inputValue(), '당사자 표시');
  assert.notEqual(await page.locator('#meta-updated').innerText(), '저장 기록 없음');

  // The built-in default is still there to start from.
  await page.locator('#load-code').click();
  await page.locator('#meta-source').filter({ hasText: '프로그램 내장 원본' }).waitFor();
  assert.notEqual(await sections.first().locator('.dev-section-title').inputValue(), secondTitle);
  assertNoPageErrors(page);
});

test('a save the server refuses shows its message', async () => {
  const page = await suite.newPage();
  await page.goto(server.url('/developer-contract-template.html'));
  await page.locator('#sections > li').first().waitFor();
  page.on('dialog', (dialog) => dialog.accept());
  while (await page.locator('#sections > li').count() > 0) {
    await page.locator('#sections > li').first().locator('[data-remove]').click();
  }
  await page.locator('#save').click();
  await page.locator('#notice.notice-error').filter({ hasText: '계약서 조항은 한 개 이상 필요합니다.' }).waitFor();
  assertNoPageErrors(page);
});

test('the editor on a phone-sized window', async () => {
  const page = await suite.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(server.url('/developer-contract-template.html'));
  await page.locator('#sections > li').first().waitFor();
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `no sideways scrolling, page is ${width}px wide`);
  await screenshot(page, 'developer-editor-390');
  assertNoPageErrors(page);
});

test('the main page on this PC offers the desktop shortcuts and makes them', async () => {
  const page = await suite.newPage();
  await loginAsOwner(page, server);
  const offer = page.locator('.banner-info').filter({ hasText: '바탕화면에 Tolva 바로가기' });
  await offer.waitFor();
  await screenshot(page, 'shortcut-offer-1366');
  await offer.getByRole('button', { name: '바로가기 만들기' }).click();
  await page.locator('.banner-success').filter({ hasText: 'Tolva 바로가기 3개를 바탕화면에 만들었습니다.' }).waitFor();
  const made = fs.readdirSync(path.join(server.home, 'Desktop')).sort();
  assert.deepEqual(made, ['Tolva 근무·급여 관리.desktop', 'Tolva 내 근무시간.desktop', 'Tolva 출퇴근 QR.desktop']);

  // Once they exist the offer does not come back.
  await page.reload();
  await page.locator('.app-main').waitFor();
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.banner-info').isVisible(), false);
  assertNoPageErrors(page);
});
