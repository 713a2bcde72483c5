// Resignation from end to end in real Chromium: a worker writes, signs and submits a letter on a
// phone-sized touch context; the owner opens the worker's letter on the workers screen, takes
// the acceptance link from it and signs on a phone; then, with the server's clock set past the
// retirement date, the owner's page shows the worker as retired with the date and the worker can
// no longer log in. The worker page, the acceptance page and the owner's dialog keep the layout
// rules at 390×844 and 1366×800.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSuite, loginAsOwner, openScreen, screenshot, apiAs, assertLayout, assertNoPageErrors, PHONE, DESKTOP } from './support.mjs';

const worker = { name: '정사직', phone: '010-4321-8765', username: '01043218765', password: '8765t!' };
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-resign-data-'));
let suite;
after(async () => {
  await suite?.close();
  fs.rmSync(dataDir, { recursive: true, force: true });
});

const PHONE_CONTEXT = { viewport: PHONE, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36' };

const dayKst = (offsetDays) => new Date(Date.now() + 9 * 3600 * 1000 + offsetDays * 86400 * 1000).toISOString().slice(0, 10);
const dotted = (date) => date.replaceAll('-', '.');

async function drawWithFinger(page, canvas) {
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  const cdp = await page.context().newCDPSession(page);
  const at = (fx, fy) => [{ x: box.x + box.width * fx, y: box.y + box.height * fy }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0.2, 0.6) });
  for (let i = 1; i <= 12; i++) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(0.2 + i * 0.05, 0.6 - Math.sin(i / 2) * 0.25) });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// `first`: the account's first login, at which the page has the first password replaced.
async function workerLogin(page, server, { first = false } = {}) {
  await page.goto(server.url('/worker.html'));
  await page.getByLabel('휴대폰 번호 또는 이름').fill(worker.username);
  await page.getByLabel('비밀번호').fill(worker.password);
  await page.getByRole('button', { name: '로그인' }).click();
  if (!first) return;
  await page.getByLabel('지금 비밀번호').fill(worker.password);
  worker.password = '사직서쓰는날7';
  await page.getByLabel('새 비밀번호', { exact: true }).fill(worker.password);
  await page.getByLabel('새 비밀번호 확인').fill(worker.password);
  await page.getByRole('button', { name: '비밀번호 변경' }).click();
}

test('a worker resigns from a phone, the owner accepts through the link, and on the date the worker is retired', async () => {
  const retirementDate = dayKst(2);
  suite = await startSuite({ env: { TOLVA_DATA_DIR: dataDir } });
  let server = suite.server;
  const api = apiAs(server, await server.loginOwner());
  const store = (await api('POST', '/api/stores', { storeName: '사직점', ownerName: '한사장' })).id;
  worker.id = (await api('POST', '/api/workers', { storeId: store, name: worker.name, phone: worker.phone })).id;
  await api('POST', '/api/contracts', { storeId: store, workerId: worker.id, title: '주말 근무 계약', startDate: '2024-01-01',
    hourlyWage: 10320, weeklyPattern: { 5: { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 } } });

  // The worker writes the letter on the phone.
  const phone = await suite.newPage(PHONE_CONTEXT);
  await workerLogin(phone, server, { first: true });
  await phone.getByRole('link', { name: '사직서' }).click();
  await phone.getByRole('button', { name: '사직서 작성' }).click();
  const form = phone.getByRole('form', { name: '사직서 작성' });
  await form.getByLabel('퇴직 희망일').fill(retirementDate);
  await form.getByLabel('사직 사유').fill('학업 전념');
  await form.getByLabel('인수인계 메모').fill('주말 마감 순서는 점장님께 전달했습니다.');
  await form.getByText(`본인은 ${retirementDate}자로 퇴직하고자 하며`).waitFor();
  await form.getByLabel('성명').fill(worker.name);
  // Submitting without a signature is stopped on the page.
  await form.getByRole('button', { name: '사직서 제출' }).click();
  await form.getByText('서명을 그려 주세요.').waitFor();
  await drawWithFinger(phone, form.getByRole('img', { name: '근로자 서명' }));
  await assertLayout(phone, 'worker letter form 390');
  await screenshot(phone, 'resignation-worker-form-390', { fullPage: true });
  await form.getByRole('button', { name: '사직서 제출' }).click();
  const letter = phone.getByRole('article', { name: '사직서' }).first();
  await letter.getByText('사장님 수리 대기').waitFor();
  await letter.getByRole('button', { name: '제출 취소' }).waitFor();
  await assertLayout(phone, 'worker letter submitted 390');
  await screenshot(phone, 'resignation-worker-submitted-390', { fullPage: true });

  // The owner opens the letter on the workers screen and takes the acceptance link.
  const owner = await suite.newPage({ viewport: DESKTOP });
  await loginAsOwner(owner, server);
  await openScreen(owner, '근로자');
  await owner.getByRole('button', { name: `${worker.name} 사직서 보기` }).click();
  const dialog = owner.getByRole('dialog', { name: `사직서 · ${worker.name}` });
  await dialog.getByText('학업 전념').waitFor();
  await dialog.getByAltText('사직서 수리 서명 링크 QR 코드').waitFor();
  await assertLayout(owner, 'owner letter dialog 1366');
  await screenshot(owner, 'resignation-owner-dialog-1366');
  const link = new URL(await dialog.getByRole('textbox', { name: '서명 링크' }).inputValue());
  assert.equal(link.pathname, '/retirement-sign.html');
  assert.match(link.searchParams.get('token'), /^[A-Za-z0-9_-]{32}$/);
  await dialog.getByRole('button', { name: '닫기' }).click();

  // The owner signs on a phone (the link names the LAN address; the test server listens on
  // the loopback address only).
  const signer = await suite.newPage(PHONE_CONTEXT);
  await signer.goto(server.url(link.pathname + link.search));
  await signer.getByRole('heading', { name: '사직서 수리' }).waitFor();
  await signer.getByText('학업 전념').waitFor();
  assert.equal(await signer.getByLabel('대표자 성명').inputValue(), '한사장');
  await drawWithFinger(signer, signer.getByRole('img', { name: '대표자 서명' }));
  await assertLayout(signer, 'acceptance page 390');
  await screenshot(signer, 'resignation-sign-390', { fullPage: true });
  await signer.getByRole('button', { name: '서명하고 사직서 수리' }).click();
  await signer.getByText(`${dotted(retirementDate)}에 퇴직 처리됩니다.`).waitFor();
  await assertLayout(signer, 'acceptance done 390');
  await screenshot(signer, 'resignation-sign-done-390', { fullPage: true });

  const signedOnPc = await suite.newPage({ viewport: DESKTOP });
  await signedOnPc.goto(server.url(link.pathname + link.search));
  await signedOnPc.getByText('사직서를 수리했습니다.', { exact: false }).waitFor();
  await assertLayout(signedOnPc, 'acceptance done 1366');
  await screenshot(signedOnPc, 'resignation-sign-done-1366');

  await phone.reload();
  await phone.getByRole('article', { name: '사직서' }).first().getByText('수리됨 · 퇴직 예정').waitFor();
  await assertLayout(phone, 'worker letter accepted 390');
  await screenshot(phone, 'resignation-worker-accepted-390', { fullPage: true });
  const onPc = await suite.newPage({ viewport: DESKTOP });
  await workerLogin(onPc, server);
  await onPc.getByRole('article', { name: '사직서' }).first().getByText('수리됨 · 퇴직 예정').waitFor();
  await assertLayout(onPc, 'worker page 1366');
  await screenshot(onPc, 'resignation-worker-accepted-1366', { fullPage: true });
  for (const page of [phone, owner, signer, signedOnPc, onPc]) assertNoPageErrors(page);
  await suite.close();

  // The day after the retirement date: the owner's list shows the worker as retired.
  suite = await startSuite({ env: { TOLVA_DATA_DIR: dataDir, TOLVA_CLOCK_START: `${dayKst(3)}T09:00:00+09:00` } });
  server = suite.server;
  for (const viewport of [DESKTOP, PHONE]) {
    const later = await suite.newPage({ viewport });
    await loginAsOwner(later, server);
    await openScreen(later, '근로자');
    const row = later.locator('.retired', { hasText: worker.name });
    await row.getByText('퇴직', { exact: true }).waitFor();
    await row.getByText(dotted(retirementDate)).first().waitFor();
    await assertLayout(later, `workers screen after retirement ${viewport.width}`);
    await screenshot(later, `resignation-retired-${viewport.width}`);
    await row.getByRole('button', { name: `${worker.name} 사직서 보기` }).click();
    const processed = later.getByRole('dialog', { name: `사직서 · ${worker.name}` });
    await processed.getByText('퇴직 처리됨').waitFor();
    await assertLayout(later, `owner letter dialog after retirement ${viewport.width}`);
    await screenshot(later, `resignation-owner-processed-${viewport.width}`);
    await processed.getByRole('button', { name: '닫기' }).click();
    assertNoPageErrors(later);
  }
  const retiredPhone = await suite.newPage(PHONE_CONTEXT);
  await workerLogin(retiredPhone, server);
  await retiredPhone.getByText('퇴직 처리된 계정입니다.').waitFor();
});
