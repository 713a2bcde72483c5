// Electronic signing from end to end in real Chromium: the owner registers the store's signature
// and sends a contract for signing from the owner page, a phone-sized touch context opens each
// link, draws on every pad with a finger, signs, downloads the PDF and completes; the owner's
// page then shows the contract as signed. A revision is confirmed the same way. Every signing
// page and the owner's signing screen keep the layout rules at 390×844 (and the owner's also at
// 1366×800).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startSuite, loginAsOwner, screenshot, apiAs, assertLayout, assertNoPageErrors, PHONE, DESKTOP } from './support.mjs';

let suite;
let server;
let api;
let store;
let contract;

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2026-03-16T09:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', {
    storeName: '행복한 동네 편의점 합정역점', ownerName: '김사장', businessNo: '1234567890', address: '서울특별시 마포구 양화로 45',
  })).id;
  const worker = (await api('POST', '/api/workers', { storeId: store, name: '이하늘', phone: '010-1234-0001' })).id;
  const days = {};
  for (const key of ['0', '2', '4']) days[key] = { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 };
  contract = (await api('POST', '/api/contracts', {
    storeId: store, workerId: worker, title: '평일 주간 근무 계약', startDate: '2026-03-01', hourlyWage: 10320, weeklyPattern: days,
  })).id;
});
after(() => suite?.close());

// A phone: 390×844, touch, a phone's user agent.
async function phonePage() {
  return suite.newPage({
    viewport: PHONE, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36',
  });
}

// Draws a stroke across the canvas with one finger (touch events become pointer events).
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

async function ownerPage(viewport, hash) {
  const page = await suite.newPage({ viewport });
  await loginAsOwner(page, server);
  await page.goto(server.url(`/${hash}`));
  return page;
}

test('the owner registers the store signature and sends the contract; the worker signs every spot on a phone, gets the PDF and completes', async () => {
  // The store's employer signature, through its link.
  const owner = await ownerPage(DESKTOP, `#/signing/${contract}?store=${store}`);
  await owner.locator('#screen-signing .owner-signature .notice-warning').waitFor();
  assert.equal(await owner.getByRole('button', { name: '근로자에게 서명 요청 보내기' }).isDisabled(), true,
    'no request can go out before the employer has signed');
  await owner.getByRole('link', { name: '매장관리에서 사장님 서명 등록' }).click();
  await owner.getByRole('button', { name: `${'행복한 동네 편의점 합정역점'} 사장님 서명 등록` }).click();
  const storeLink = await owner.locator('dialog .signing-url').inputValue();
  assert.match(storeLink, /\/store-owner-sign\.html\?token=[A-Za-z0-9_-]{32}$/);
  await screenshot(owner, 'signing-store-link-desktop');

  const ownerPhone = await phonePage();
  await ownerPhone.goto(server.url(new URL(storeLink).pathname + new URL(storeLink).search));
  await ownerPhone.locator('.signature-canvas').waitFor();
  assert.equal(await ownerPhone.getByLabel('사장님 성명').inputValue(), '김사장');
  await assertLayout(ownerPhone, 'store-owner-sign phone');
  await drawWithFinger(ownerPhone, ownerPhone.locator('.signature-canvas'));
  await screenshot(ownerPhone, 'signing-store-owner-phone');
  await ownerPhone.getByRole('button', { name: '서명 등록' }).click();
  await ownerPhone.locator('.sign-done .notice-success').waitFor();
  await assertNoPageErrors(ownerPhone);

  await owner.getByRole('dialog').getByRole('button', { name: '닫기' }).click();
  await owner.locator('#screen-stores .store-signature .badge-ok').waitFor();

  // The worker's request from the contract's signing screen.
  await owner.goto(server.url(`/#/signing/${contract}?store=${store}`));
  await owner.locator('#screen-signing .owner-signature-image').waitFor();
  await owner.getByRole('button', { name: '근로자에게 서명 요청 보내기' }).click();
  const link = await owner.locator('.signing-link .signing-url').inputValue();
  assert.match(link, /\/sign\.html\?token=[A-Za-z0-9_-]{32}$/);
  assert.match(await owner.locator('.signing-qr').getAttribute('src'), /^data:image\/png;base64,/);
  await owner.locator('.request-card[data-status="pending"]').waitFor();
  await assertLayout(owner, 'owner signing screen desktop');
  await screenshot(owner, 'signing-owner-desktop', { fullPage: true });

  // The phone opens the link, signs every spot with a finger.
  const phone = await phonePage();
  await phone.goto(server.url(new URL(link).pathname + new URL(link).search));
  const spots = phone.locator('.signature-worker[data-target]');
  await spots.first().waitFor();
  const count = await spots.count();
  assert.ok(count >= 2, `the default contract has several signature spots (found ${count})`);
  await assertLayout(phone, 'sign.html phone');
  await screenshot(phone, 'signing-worker-phone-start');
  assert.equal(await phone.getByRole('button', { name: '서명 제출' }).isDisabled(), true);
  for (let i = 1; i <= count; i++) {
    await phone.locator(`.signature-worker[data-target="sign-${i}"]`).click();
    const sheet = phone.locator('dialog.sheet');
    await sheet.waitFor();
    if (i === 1) {
      // Clear and redo: an empty pad is refused, a cleared one can be drawn again.
      await drawWithFinger(phone, sheet.locator('.signature-canvas'));
      await sheet.getByRole('button', { name: '지우기' }).click();
      await sheet.getByRole('button', { name: '이 서명 사용' }).click();
      await sheet.locator('.field-error:not([hidden])').waitFor();
      await assertLayout(phone, 'signature sheet phone');
      await screenshot(phone, 'signing-worker-phone-sheet');
    }
    await drawWithFinger(phone, sheet.locator('.signature-canvas'));
    await sheet.getByRole('button', { name: '이 서명 사용' }).click();
    await sheet.waitFor({ state: 'detached' });
    await phone.locator(`.signature-worker.signed[data-target="sign-${i}"] img`).waitFor();
  }
  assert.equal(await phone.locator('.sign-progress').textContent(), `서명 ${count} / ${count}`);
  await assertLayout(phone, 'sign.html phone, all signed');
  await phone.getByRole('button', { name: '서명 제출' }).click();

  // The PDF, then completion.
  await phone.locator('.sign-steps').waitFor();
  assert.equal(await phone.getByRole('button', { name: '서명 완료하기' }).isDisabled(), true, 'completion waits for the PDF');
  await assertLayout(phone, 'sign.html phone, PDF step');
  await screenshot(phone, 'signing-worker-phone-pdf-step');
  const [download] = await Promise.all([phone.waitForEvent('download', { timeout: 60_000 }),
    phone.getByRole('button', { name: 'PDF 내려받기' }).click()]);
  assert.equal(download.suggestedFilename(), 'Tolva-근로계약서-이하늘.pdf');
  const file = await download.path();
  assert.equal(fs.readFileSync(file).subarray(0, 4).toString(), '%PDF');
  await phone.getByRole('button', { name: '서명 완료하기' }).and(phone.locator(':enabled')).click();
  await phone.locator('.sign-done .notice-success').waitFor();
  await screenshot(phone, 'signing-worker-phone-done');
  await assertNoPageErrors(phone);

  // What was stored: the phone's own user agent and every spot's image.
  const data = await (await fetch(server.url(`/api/signing/${new URL(link).searchParams.get('token')}`))).json();
  assert.equal(data.status, 'signed');
  assert.equal(Object.keys(data.contract.signatureTargetData).length, count);
  assert.match(data.evidence.worker.userAgent, /Pixel 8/);

  // The owner's pages show it signed.
  await owner.reload();
  await owner.locator('.request-card[data-status="signed"]').waitFor();
  await owner.goto(server.url(`/#/contracts?store=${store}`));
  await owner.locator('#screen-contracts table.data .badge-ok', { hasText: '서명 완료' }).waitFor();
  const ownerPhoneView = await ownerPage(PHONE, `#/signing/${contract}?store=${store}`);
  await ownerPhoneView.locator('.request-card[data-status="signed"]').waitFor();
  await ownerPhoneView.locator('.request-card summary').first().click();
  await assertLayout(ownerPhoneView, 'owner signing screen phone');
  await screenshot(ownerPhoneView, 'signing-owner-phone', { fullPage: true });
  await assertNoPageErrors(owner);
});

test('a revision is confirmed from a phone through the link the owner makes', async () => {
  const before = await api('GET', `/api/contracts?storeId=${store}`);
  const current = before.find((c) => c.id === contract);
  await api('PUT', `/api/contracts/${contract}`, {
    storeId: store, workerId: current.worker_id, title: current.title, startDate: current.start_date, hourlyWage: 11000,
    weeklyPattern: current.weekly_pattern, changeReason: '시급 인상', changeEffectiveDate: '2026-04-01',
  });
  const owner = await ownerPage(PHONE, `#/signing/${contract}?store=${store}`);
  await owner.getByRole('button', { name: '확인 서명 요청' }).click();
  const link = await owner.locator('.signing-link .signing-url').inputValue();
  assert.match(link, /\/revision-sign\.html\?token=/);
  await assertLayout(owner, 'owner signing screen phone with a revision link');

  const phone = await phonePage();
  await phone.goto(server.url(new URL(link).pathname + new URL(link).search));
  await phone.locator('.change-list li').first().waitFor();
  assert.match(await phone.locator('.change-list').textContent(), /10,320원.*11,000원/);
  await assertLayout(phone, 'revision-sign phone');
  await phone.getByLabel('근로자 성명').fill('이하늘 ');
  await drawWithFinger(phone, phone.locator('.signature-canvas'));
  await screenshot(phone, 'signing-revision-phone');
  await phone.getByRole('button', { name: '확인 서명' }).click();
  await phone.locator('.sign-done img.signed-image').waitFor();
  await assertNoPageErrors(phone);

  await owner.reload();
  await owner.locator('.revision-sign-list .badge-ok').waitFor();
});

test('the per-contract owner page signs one contract on a phone', async () => {
  const answer = await api('POST', `/api/contracts/${contract}/owner-signature-request`, {});
  const phone = await phonePage();
  await phone.goto(server.url(new URL(answer.signingUrl).pathname + new URL(answer.signingUrl).search));
  await phone.locator('.contract-document').waitFor();
  await assertLayout(phone, 'owner-sign phone');
  await drawWithFinger(phone, phone.locator('.sign-finish .signature-canvas'));
  await screenshot(phone, 'signing-contract-owner-phone');
  await phone.getByRole('button', { name: '서명 저장' }).click();
  await phone.locator('.sign-done .notice-success').waitFor();
  await assertNoPageErrors(phone);
});

test('the owner adds an add-on document, which sends a new request, and sends it again', async () => {
  for (const [size, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    const page = await ownerPage(viewport, `#/signing/${contract}?store=${store}`);
    const choice = page.locator('.upgrade-choice').first();
    await choice.waitFor();
    const title = (await choice.locator('strong').textContent()).trim();
    await choice.locator('input').check();
    await page.getByRole('button', { name: '선택한 문서 추가하고 서명 요청' }).click();
    await page.locator('.signing-link', { hasText: '추가문서 서명 링크' }).waitFor();
    assert.match(await page.locator('.signing-link').textContent(), new RegExp(title));
    await page.locator('.upgrade-latest').waitFor();
    await page.getByRole('button', { name: '추가문서 서명 요청 다시 보내기' }).click();
    await page.locator('.signing-link', { hasText: '다시 보냄' }).waitFor();
    await page.locator('.request-card[data-status="superseded"]').first().waitFor();
    await assertLayout(page, `owner signing screen after an upgrade, ${size}`);
    await screenshot(page, `signing-owner-upgrade-${size}`, { fullPage: true });
    assertNoPageErrors(page);
  }
});
