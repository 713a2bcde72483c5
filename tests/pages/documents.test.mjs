// Contract documents in Chromium: a contract's document drawn as the worker reads it, with the
// placeholders filled from the contract, optional documents only while included and the
// signature places numbered; then the same document after the owner includes an add-on in the
// contract's own template through the editor.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs } from './support.mjs';

let suite;
let server;
let token;
let api;
let contract;

before(async () => {
  suite = await startSuite();
  server = suite.server;
  token = await server.loginOwner();
  api = apiAs(server, token);
  const store = (await api('POST', '/api/stores', { storeName: '문서점', ownerName: '박사장', phone: '02-555-1234' })).id;
  const worker = (await api('POST', '/api/workers', { storeId: store, name: '이서명', phone: '010-2222-3333' })).id;
  contract = (await api('POST', '/api/contracts', {
    storeId: store, workerId: worker, title: '주말 근무', startDate: '2026-03-01', endDate: '',
    hourlyWage: 12500, payType: 'weekly', payDayType: 'next_fri', employmentType: 'temporary', taxMethod: 'business_3_3',
    breakType: 'fixed_30', breakMinutes: 30,
    weeklyPattern: {
      5: { enabled: true, start: '10:00', end: '19:00', breakMinutes: 30 },
      6: { enabled: true, start: '10:00', end: '16:00', breakMinutes: 0 },
    },
  })).id;
});
after(() => suite?.close());

const sectionText = (page, id) => page.locator(`.contract-document [data-section-id="${id}"]`).innerText();

test('a contract document shows the contract filled in, included documents only, and numbered signature places', async () => {
  const page = await suite.newPage();
  await loginAsOwner(page, server);
  await page.goto(server.url(`/#/documents/${contract}`));
  const documentView = page.locator('#screen-documents .contract-document');
  await documentView.waitFor();
  await screenshot(page, 'contract-document');

  const parties = await sectionText(page, 'page1-parties');
  assert.match(parties, /사업체명: 문서점/);
  assert.match(parties, /대표자: 박사장/);
  assert.match(parties, /성명: 이서명/);
  assert.match(parties, /연락처: 010-2222-3333/);
  assert.match(await sectionText(page, 'article-2'), /고용형태: 기간제 근로자/);
  assert.match(await sectionText(page, 'article-2'), /계약기간: 2026년 3월 1일 ~ 기간의 정함 없음/);
  const hours = await sectionText(page, 'article-4');
  assert.match(hours, /토요일 10:00~19:00, 휴게 30분, 일요일 10:00~16:00, 휴게 0분/);
  // The break sentence follows the per-day breaks and the rule (one fixed break).
  assert.match(hours, /휴게시간: 토 30분, 일 0분 \(한 번에 부여\)/);
  const wage = await sectionText(page, 'article-5');
  assert.match(wage, /시급: 12,500원/);
  assert.match(wage, /임금 지급방식: 주급/);
  assert.match(wage, /임금 지급일: 차주 금요일/);
  assert.match(wage, /세액공제 방법: 사업소득 3\.3% 원천징수/);
  assert.doesNotMatch(await documentView.innerText(), /\{[^}]+\}/, 'no placeholder is left');

  // Optional documents stay out until included; the closing section has both parties' places.
  assert.equal(await page.locator('.contract-document [data-section-id="cctv-consent"]').count(), 0);
  const closing = page.locator('[data-section-id="contract-final"]');
  assert.equal(await closing.locator('.signature-spot[data-signer="owner"]').count(), 1);
  assert.equal(await closing.locator('.signature-spot[data-signer="worker"]').count(), 1);
  const targets = await page.locator('.contract-document .signature-spot[data-target]')
    .evaluateAll((spots) => spots.map((s) => s.dataset.target));
  assert.ok(targets.length >= 3, targets.join(','));
  assert.deepEqual(targets, targets.map((_, i) => `sign-${i + 1}`));

  // The upgrade status: both built-in add-ons can still be added; the freeze time is shown.
  const status = page.getByLabel('계약서 업그레이드 상태');
  assert.match(await status.innerText(), /CCTV 촬영 및 이용동의서/);
  assert.doesNotMatch(await status.locator('dd').first().innerText(), /^—$/);

  // The owner includes the CCTV consent in this contract's own template.
  await page.getByRole('button', { name: '양식 편집' }).click();
  const cctv = page.locator('.section-editor[data-section-id="cctv-consent"]');
  await cctv.getByRole('checkbox').check();
  await page.locator('.preview [data-section-id="cctv-consent"]').waitFor();
  await page.getByRole('button', { name: '이 계약서 양식 저장' }).click();
  await page.getByText('저장했습니다.').waitFor();

  await page.getByRole('button', { name: '계약서로 돌아가기' }).click();
  const consent = page.locator('#screen-documents .contract-document [data-section-id="cctv-consent"]');
  await consent.waitFor();
  assert.match(await consent.innerText(), /관리책임자: 박사장/);
  assert.match(await consent.innerText(), /연락처: 02-555-1234/);
  assert.equal(await consent.locator('.signature-spot[data-target]').count(), 1);
  assert.doesNotMatch(await page.getByLabel('계약서 업그레이드 상태').innerText(), /CCTV 촬영 및 이용동의서/);
  assert.deepEqual(page.problems.filter((p) => p.startsWith('page error')), []);
});
