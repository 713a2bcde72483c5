// The owner's settings screen with a gateway and update host of the test's own (HTTPS, with a
// certificate authority made by the openssl command for this run and trusted through
// TOLVA_GATEWAY_CA_FILE): the remote connection shown online with its public address and last
// contact, the alerts' state, the update's notes, and the install button with the download's
// progress up to the verified installer. On the desktop and on a phone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startSuite, loginAsOwner, openScreen, screenshot, assertLayout, assertNoPageErrors } from './support.mjs';

const INSTALLER = Buffer.alloc(4 * 1024 * 1024, 7);

function makeCertificates(folder) {
  const run = (...args) => execFileSync('openssl', args, { cwd: folder, stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ca-key.pem',
    '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Tolva page-test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  run('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'key.pem', '-out', 'req.pem',
    '-subj', '/CN=127.0.0.1');
  fs.writeFileSync(path.join(folder, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n');
  run('x509', '-req', '-in', 'req.pem', '-CA', 'ca.pem', '-CAkey', 'ca-key.pem', '-CAcreateserial', '-out', 'cert.pem',
    '-days', '2', '-extfile', 'ext.cnf');
  return { ca: path.join(folder, 'ca.pem'), cert: path.join(folder, 'cert.pem'), key: path.join(folder, 'key.pem') };
}

// Polls held briefly and answered 204; the manifest; the installer sent slowly enough to watch.
function startHost(certificates) {
  const server = https.createServer({ cert: fs.readFileSync(certificates.cert), key: fs.readFileSync(certificates.key) },
    (request, response) => {
      if (request.method === 'POST' && request.url.endsWith('/connectors/poll')) {
        request.resume();
        setTimeout(() => { response.statusCode = 204; response.end(); }, 200);
        return;
      }
      if (request.url === '/downloads/Tolva-release.json') {
        response.setHeader('Content-Type', 'application/json');
        response.end(JSON.stringify({
          version: '1.6.0', installerUrl: 'Tolva-Setup-1.6.0.exe', required: false, publishedAt: '2026-05-01T10:00:00+09:00',
          sha256: crypto.createHash('sha256').update(INSTALLER).digest('hex'),
          notes: ['출퇴근 알림이 더 빨리 도착합니다.', '급여명세서 인쇄 화면을 다듬었습니다.', ''],
        }));
        return;
      }
      if (request.url === '/downloads/Tolva-Setup-1.6.0.exe') {
        response.setHeader('Content-Length', INSTALLER.length);
        let sent = 0;
        const piece = 256 * 1024;
        const next = () => {
          if (sent >= INSTALLER.length) { response.end(); return; }
          response.write(INSTALLER.subarray(sent, sent + piece));
          sent += piece;
          setTimeout(next, 60);
        };
        next();
        return;
      }
      response.statusCode = 404;
      response.end();
    });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('remote connection and software update', () => {
  let suite;
  let host;
  let scratch;

  before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-gateway-pages-'));
    const certificates = makeCertificates(scratch);
    host = await startHost(certificates);
    const base = `https://127.0.0.1:${host.address().port}`;
    suite = await startSuite({
      env: {
        TOLVA_GATEWAY_URL: base, TOLVA_GATEWAY_CA_FILE: certificates.ca, TOLVA_TEST_GATEWAY_MS_PER_SECOND: '10',
        TOLVA_UPDATE_MANIFEST_URL: `${base}/downloads/Tolva-release.json`,
      },
    });
    // The connector rereads the credentials on every pass.
    fs.writeFileSync(path.join(suite.server.dataDir, 'gateway-credentials.json'), JSON.stringify({
      installationId: 'inst-page', remoteConnectorToken: 'secret', remoteUrl: 'https://gw.tolva.kr/s/bonjeom',
    }));
  });
  after(async () => {
    await suite?.close();
    host?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('the connection shows online and the install downloads and verifies the installer (1366px)', async () => {
    const page = await suite.newPage({ viewport: { width: 1366, height: 800 } });
    await loginAsOwner(page, suite.server);
    await openScreen(page, '설정');
    const remote = page.getByRole('region', { name: '원격 연결' });
    // The screen reads the state when it opens: open it again until the connector is through.
    for (let i = 0; i < 50 && !(await remote.getByText('연결됨', { exact: true }).isVisible()); i++) {
      await page.waitForTimeout(200);
      await openScreen(page, '설정');
    }
    await remote.getByText('연결됨', { exact: true }).waitFor();
    await remote.getByRole('link', { name: 'https://gw.tolva.kr/s/bonjeom' }).waitFor();
    assert.match(await remote.textContent(), /마지막 연결\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}/);
    assert.match(await remote.textContent(), /출퇴근 텔레그램 알림켜짐/);

    const update = page.getByRole('region', { name: '소프트웨어 업데이트' });
    await update.getByText('새 버전 1.6.0이 있습니다.').waitFor();
    await update.getByText('출퇴근 알림이 더 빨리 도착합니다.').waitFor();
    assert.equal(await update.locator('.update-notes li').count(), 2);
    await screenshot(page, 'gateway-settings-1366', { fullPage: true });

    await update.getByRole('button', { name: '업데이트 설치' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '업데이트 설치' }).click();
    await update.getByText(/설치파일 내려받는 중… \d+%/).waitFor();
    await update.locator('.update-progress').scrollIntoViewIfNeeded();
    await screenshot(page, 'gateway-update-downloading');
    await update.getByRole('alert').filter({ hasText: 'Windows용 Tolva에서만' }).waitFor({ timeout: 30000 });
    assert.equal(await update.locator('.update-progress progress').evaluate((el) => el.value), 100);
    await update.getByText('설치파일 확인 완료').waitFor();
    await screenshot(page, 'gateway-update-verified');
    const kept = fs.readFileSync(path.join(suite.server.dataDir, 'updates', 'Tolva-Setup-1.6.0.exe'));
    assert.ok(kept.equals(INSTALLER));
    assert.ok(fs.readdirSync(path.join(suite.server.dataDir, 'backups')).some((n) => n.startsWith('pre-update-1.5.24-to-1.6.0-')));
    assertNoPageErrors(page);
  });

  test('the same cards fit a phone (390px)', async () => {
    const page = await suite.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await loginAsOwner(page, suite.server);
    await openScreen(page, '설정');
    const update = page.getByRole('region', { name: '소프트웨어 업데이트' });
    await update.getByText('새 버전 1.6.0이 있습니다.').waitFor();
    await assertLayout(page, 'settings with the gateway cards at 390px');
    await page.getByRole('heading', { name: '원격 연결' }).scrollIntoViewIfNeeded();
    await screenshot(page, 'gateway-settings-390');
    await update.scrollIntoViewIfNeeded();
    await screenshot(page, 'gateway-update-390');
    assertNoPageErrors(page);
  });
});
