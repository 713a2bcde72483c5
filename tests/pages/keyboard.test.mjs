// The owner's main flows with the keyboard alone, as someone who cannot use a mouse (or whose
// counter PC has none) does them: add a worker, write a contract, generate the schedule, confirm a
// day's actual work and issue the wage statement. Only Tab, Shift+Tab, Enter, Space, arrows and
// typing; each step is checked through the API. Focus must always be visible where it lands.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertNoPageErrors, PHONE, DESKTOP } from './support.mjs';

let suite;
let server;
let api;
let store;

before(async () => {
  suite = await startSuite({ env: { TOLVA_CLOCK_START: '2026-03-16T09:00:00+09:00' } });
  server = suite.server;
  api = apiAs(server, await server.loginOwner());
  store = (await api('POST', '/api/stores', { storeName: '키보드점', ownerName: '김사장', defaultHourlyWage: 10320 })).id;
});
after(() => suite?.close());

// Tabs forward until `target` has the focus; fails when it is not reached in `limit` steps.
async function tabTo(page, target, limit = 120) {
  const handle = await target.elementHandle();
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((el) => el === document.activeElement, handle)) {
      const outline = await handle.evaluate((el) => {
        const style = getComputedStyle(el);
        return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 || style.boxShadow !== 'none';
      });
      assert.ok(outline, `the focus on ${await handle.evaluate((el) => el.outerHTML.slice(0, 80))} is visible`);
      return;
    }
    await page.keyboard.press('Tab');
  }
  throw new Error(`not reached by Tab: ${await handle.evaluate((el) => el.outerHTML.slice(0, 120))}`);
}

async function typeInto(page, target, text) {
  await tabTo(page, target);
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(text);
}

for (const [size, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
  describe(`keyboard only at ${viewport.width}×${viewport.height}`, () => {
    test('add a worker, write a contract, generate the schedule, confirm a day and issue the wage statement', async () => {
      const name = size === 'phone' ? '정키폰' : '정키보';
      const phoneNo = size === 'phone' ? '010-5555-0002' : '010-5555-0001';
      const page = await suite.newPage({ viewport });
      await loginAsOwner(page, server);

      // A worker.
      await page.goto(server.url(`/#/workers?store=${store}`));
      const add = page.getByRole('button', { name: '근로자 추가' });
      await add.waitFor();
      await tabTo(page, add);
      await page.keyboard.press('Enter');
      const form = page.getByRole('form', { name: '근로자 등록' });
      await typeInto(page, form.getByLabel('이름'), name);
      await typeInto(page, form.getByLabel('연락처'), phoneNo);
      await page.keyboard.press('Enter');
      await page.getByText(`‘${name}’ 근로자를 등록했습니다.`, { exact: false }).waitFor();
      const worker = (await api('GET', `/api/workers?storeId=${store}`)).find((w) => w.name === name);
      assert.ok(worker, 'the worker was saved');

      // A contract: the worker chosen with the arrow keys, Monday ticked with Space.
      await page.goto(server.url(`/#/contracts/new?store=${store}`));
      const contractForm = page.locator('#screen-contracts form');
      const who = contractForm.locator('select[name="workerId"]');
      await who.waitFor();
      await tabTo(page, who);
      while (!(await who.inputValue()).length || (await who.locator('option:checked').textContent()) !== name) {
        await page.keyboard.press('ArrowDown');
      }
      const start = contractForm.locator('input[name="startDate"]');
      await tabTo(page, start);
      await page.keyboard.type('03012026'); // month, day, year as Chromium's date field takes them here
      if ((await start.inputValue()) !== '2026-03-01') {
        await page.keyboard.press('Shift+Tab');
        await tabTo(page, start);
        await page.keyboard.type('20260301');
      }
      assert.equal(await start.inputValue(), '2026-03-01');
      const monday = contractForm.getByRole('checkbox', { name: '월' });
      await tabTo(page, monday);
      await page.keyboard.press('Space');
      assert.ok(await monday.isChecked());
      const save = contractForm.getByRole('button', { name: '계약 등록' });
      await tabTo(page, save);
      await page.keyboard.press('Enter');
      // The screen goes back to the list once the save is answered: wait for it, or that step
      // may come after the address below on a slow machine and take the page away again.
      await page.getByText('근로계약을 등록했습니다.').waitFor();
      let contract;
      for (let i = 0; i < 100 && !contract; i++) {
        contract = (await api('GET', `/api/contracts?storeId=${store}`)).find((c) => c.worker_id === worker.id);
        if (!contract) await page.waitForTimeout(100);
      }
      assert.ok(contract, 'the contract was saved');

      // The schedule of March from the contract, confirmed in the dialog with Enter.
      await page.goto(server.url(`/#/schedule/month/${contract.id}?month=2026-03&store=${store}`));
      const generate = page.getByRole('button', { name: '근무표 생성' });
      await generate.waitFor();
      await tabTo(page, generate);
      await page.keyboard.press('Enter');
      const preview = page.getByRole('dialog', { name: '근무표 생성 미리보기' });
      await preview.waitFor();
      await tabTo(page, preview.getByRole('button', { name: '이대로 생성' }), 10);
      await page.keyboard.press('Enter');
      await page.locator('td.cal-cell.work').first().waitFor();
      const entries = await api('GET', `/api/work-entries?contractId=${contract.id}&month=2026-03`);
      assert.equal(entries.length, 5, 'the five Mondays of March 2026');

      // Today's record (the owner's stand-in clock-in and out), reviewed and confirmed.
      for (const action of ['clock_in', 'clock_out']) {
        await api('POST', '/api/counter-attendance', { storeId: store, workerId: worker.id, action, memo: '휴대폰 고장' });
      }
      await page.goto(server.url(`/#/attendance/review?month=2026-03&contract=${contract.id}&store=${store}`));
      const sync = page.getByRole('button', { name: '출퇴근 기록 반영' });
      await sync.waitFor();
      await tabTo(page, sync);
      await page.keyboard.press('Enter');
      const day = page.locator('.review-card[data-date="2026-03-16"]');
      await day.waitFor();
      await tabTo(page, day.getByRole('button', { name: '확정' }));
      await page.keyboard.press('Enter');
      await day.locator('.ap-badge-confirmed').waitFor();
      const actual = await api('GET', `/api/actual-work-entries?contractId=${contract.id}&month=2026-03`);
      assert.equal(actual.find((a) => a.work_date === '2026-03-16').approval_status, 'confirmed');

      // The payslip of March calculated, its wage statement opened and issued.
      await page.goto(server.url(`/#/payslips?month=2026-03&store=${store}`));
      const card = page.locator('.slip-card, article', { hasText: name }).first();
      await card.waitFor();
      const calculate = card.getByRole('button', { name: /계산/ }).first();
      await tabTo(page, calculate);
      await page.keyboard.press('Enter');
      const open = card.getByRole('button', { name: /임금명세서/ }).or(card.getByRole('link', { name: /임금명세서/ })).first();
      await open.waitFor();
      await tabTo(page, open);
      await page.keyboard.press('Enter');
      const issue = page.getByRole('button', { name: '근로자에게 교부' });
      await issue.waitFor();
      await tabTo(page, issue);
      await page.keyboard.press('Enter');
      const confirm = page.getByRole('dialog').getByRole('button', { name: /교부/ });
      if (await confirm.count()) {
        await tabTo(page, confirm.first(), 10);
        await page.keyboard.press('Enter');
      }
      await page.getByText(`${name}님에게 2026년 3월 임금명세서를 교부했습니다.`).waitFor();
      await screenshot(page, `keyboard-${size}-issued`);
      const slip = (await api('GET', `/api/payslips?storeId=${store}`)).find((s) => s.contract_id === contract.id && s.month === '2026-03');
      assert.ok(slip.issued_at, 'the wage statement was issued');
      assertNoPageErrors(page);
    });
  });
}
