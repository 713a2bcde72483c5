// The owner's settings screen in Chromium: the dated download, a restore of that download with
// the upload's progress bar, its confirmation and result; and the public demo's banner with its
// one-click login.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, startSuite, loginAsOwner, openScreen, screenshot, apiAs, assertNoPageErrors } from './support.mjs';

const storeNames = async (api) => (await api('GET', '/api/stores')).map((s) => s.store_name).sort();

describe('database backup and restore', () => {
  let suite;
  let server;
  let scratch;

  before(async () => {
    suite = await startSuite();
    server = suite.server;
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-settings-'));
  });
  after(async () => {
    await suite?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('download a dated file, change the data, restore the file: the progress bar ends full and the data is back', async () => {
    const api = apiAs(server, await server.loginOwner());
    await api('POST', '/api/stores', { storeName: '복원 전 매장' });

    const page = await suite.newPage({ viewport: { width: 1366, height: 800 } });
    await loginAsOwner(page, server);
    await openScreen(page, '설정');
    await page.getByText('아직 보관 중인 백업이 없습니다.').waitFor();

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'DB 백업 내려받기' }).click(),
    ]);
    assert.match(download.suggestedFilename(), /^Tolva-backup-\d{8}-\d{6}\.db$/);
    const saved = path.join(scratch, download.suggestedFilename());
    await download.saveAs(saved);
    assert.equal(fs.readFileSync(saved).subarray(0, 15).toString('latin1'), 'SQLite format 3');
    await page.getByRole('status').filter({ hasText: '파일을 내려받았습니다.' }).waitFor();
    await screenshot(page, 'settings-1366');

    await api('POST', '/api/stores', { storeName: '나중에 만든 매장' });
    await page.locator('#restore-file').setInputFiles(saved);
    await page.getByText(download.suggestedFilename()).first().waitFor();
    await page.getByRole('button', { name: '선택한 파일로 복원' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('모든 자료').waitFor();
    assert.match(await dialog.textContent(), new RegExp(download.suggestedFilename().replace(/\./g, '\\.')));
    await screenshot(page, 'settings-restore-confirm');
    await dialog.getByRole('button', { name: '복원', exact: true }).click();

    await page.getByRole('status').filter({ hasText: 'DB 복원이 완료되었습니다. 다시 로그인하세요.' }).waitFor();
    const bar = page.locator('.restore-progress progress');
    assert.equal(await bar.evaluate((el) => el.value), 100);
    assert.equal(await bar.evaluate((el) => el.max), 100);
    assert.match(await page.locator('.restore-progress').textContent(), /100%/);
    assert.match(await page.getByRole('status').filter({ hasText: 'DB 복원이 완료' }).textContent(), /pre-restore-\d{8}-\d{6}\.db/);
    await screenshot(page, 'settings-restored');
    // The list of kept backups shows the safety backup at once, before any new login.
    const safety = /pre-restore-\d{8}-\d{6}\.db/.exec(await page.getByRole('status').filter({ hasText: 'DB 복원이 완료' }).textContent())[0];
    await page.locator('.backup-list li .backup-name', { hasText: safety }).waitFor();

    // Every session is gone: the owner logs in again and finds the downloaded data.
    await page.getByRole('button', { name: '다시 로그인' }).click();
    await page.locator('.login-form').waitFor();
    const fresh = apiAs(server, await server.loginOwner());
    assert.deepEqual(await storeNames(fresh), ['복원 전 매장']);

    await loginAsOwner(page, server);
    await openScreen(page, '설정');
    await page.locator('.backup-list li', { hasText: /^pre-restore-/ }).first().waitFor();
    assertNoPageErrors(page);
  });

  test('a file that is not a database is refused with the server message; the phone layout fits', async () => {
    const page = await suite.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await loginAsOwner(page, server);
    await openScreen(page, '설정');
    const text = path.join(scratch, 'notes.txt');
    fs.writeFileSync(text, '데이터베이스가 아닌 파일');
    await page.locator('#restore-file').setInputFiles(text);
    await page.getByRole('button', { name: '선택한 파일로 복원' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '복원', exact: true }).click();
    await page.getByRole('alert').filter({ hasText: '올바른 SQLite 백업 파일이 아닙니다.' }).waitFor();
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width}px wide on a 390px phone`);
    await screenshot(page, 'settings-390');
    await page.locator('.backup-list').scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-390-list');
    assertNoPageErrors(page);
  });
});

describe('public demo', () => {
  let suite;
  let baselineDir;

  before(async () => {
    // The baseline: the database of a normal run with one store.
    const maker = await startServer();
    await apiAs(maker, await maker.loginOwner())('POST', '/api/stores', { storeName: '데모 매장' });
    baselineDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-demo-baseline-'));
    fs.copyFileSync(path.join(maker.dataDir, 'app.db'), path.join(baselineDir, 'demo-baseline.db'));
    await maker.stop();
    suite = await startSuite({ env: { TOLVA_DEMO_MODE: '1', TOLVA_DEMO_BASELINE_DB: path.join(baselineDir, 'demo-baseline.db') } });
  });
  after(async () => {
    await suite?.close();
    if (baselineDir) fs.rmSync(baselineDir, { recursive: true, force: true });
  });

  for (const viewport of [{ width: 1366, height: 800 }, { width: 390, height: 844 }]) {
    test(`the banner says when the data resets and logs in with one click (${viewport.width}px)`, async () => {
      const page = await suite.newPage({ viewport });
      await page.goto(suite.server.url('/'));
      const banner = page.getByRole('region', { name: '공용 데모 안내' });
      await banner.getByText(/초기화됩니다/).waitFor();
      assert.match(await banner.textContent(), /실제 개인정보를 입력하지 마세요/);
      await screenshot(page, `demo-login-${viewport.width}`);

      await banner.getByRole('button', { name: /데모 바로 시작/ }).click();
      await page.locator('.app-header').waitFor();
      assert.equal(await page.locator('.banner-warning').isVisible(), false);
      await banner.getByRole('button', { name: '사용 시간 연장' }).click();
      await banner.getByText('사용 시간을 연장했습니다.').waitFor();

      await openScreen(page, '설정');
      await page.getByText('공용 데모에서는 DB 복원 기능을 사용할 수 없습니다.').waitFor();
      await screenshot(page, `demo-settings-${viewport.width}`);
      assertNoPageErrors(page);
    });
  }
});
