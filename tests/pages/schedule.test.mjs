// The work schedule screen in Chromium: a store's shift templates, the template picker the
// contract form uses, a contract's month calendar (generate, edit, add and delete a day, paid
// hours) and the store's week view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, loginAsOwner, screenshot, apiAs, assertNoPageErrors } from './support.mjs';

let suite;
let server;
let token;
let api;
let store;
let worker;
let contract;

before(async () => {
  suite = await startSuite();
  server = suite.server;
  token = await server.loginOwner();
  api = apiAs(server, token);
  store = (await api('POST', '/api/stores', { storeName: '근무표점' })).id;
  worker = (await api('POST', '/api/workers', { storeId: store, name: '한근무' })).id;
  const pattern = {};
  for (const key of ['0', '1', '2', '3', '4']) pattern[key] = { enabled: true, start: '09:00', end: '18:00', breakMinutes: 60 };
  contract = (await api('POST', '/api/contracts', {
    storeId: store, workerId: worker, title: '평일 근무', startDate: '2025-01-01', hourlyWage: 10320, weeklyPattern: pattern,
  })).id;
});
after(() => suite?.close());

async function openWithStore(page, hash) {
  await loginAsOwner(page, server);
  await page.locator('#store-select').selectOption({ label: '근무표점' });
  await page.goto(server.url(`/${hash}`));
  await page.locator('#screen-schedule').waitFor();
}

describe('shift templates', () => {
  test('create with a weekly pattern, edit and deactivate; a nameless template shows the server message', async () => {
    const page = await suite.newPage();
    await openWithStore(page, '#/schedule/templates');
    await page.getByRole('button', { name: '시간표 추가' }).click();
    const form = page.getByRole('form', { name: '시간표 등록' });
    await form.getByRole('button', { name: '등록' }).click();
    await form.locator('[data-field="name"] .field-error').filter({ hasText: '시간표명을 입력하세요.' }).waitFor();

    await form.getByLabel('시간표명').fill('주말 마감조');
    await form.getByLabel('휴게방식', { exact: true }).selectOption('custom_fixed');
    await form.getByLabel('휴게방식 분').fill('45');
    for (const day of ['토', '일']) {
      await form.getByLabel(`${day}요일 근무`).check();
      await form.getByLabel(`${day}요일 시작`).fill('18:00');
      await form.getByLabel(`${day}요일 종료`).fill('02:00');
      await form.getByLabel(`${day}요일 휴게(분)`).fill('30');
    }
    await form.getByText('주 소정근로 15시간').waitFor();
    await form.getByRole('button', { name: '등록' }).click();
    const row = page.locator('table.data tbody tr', { hasText: '주말 마감조' });
    await row.waitFor();
    assert.match(await row.textContent(), /토 18:00~02:00 \(휴게 30분\), 일 18:00~02:00 \(휴게 30분\)/);
    assert.match(await row.textContent(), /고정 휴게 45분/);
    await screenshot(page, 'schedule-templates');

    const [saved] = await api('GET', `/api/shift-templates?storeId=${store}`);
    assert.equal(saved.break_type, 'custom_fixed_45');
    assert.deepEqual(saved.weekly_pattern['5'], { enabled: true, start: '18:00', end: '02:00', breakMinutes: 30 });
    assert.equal(saved.weekly_pattern['0'].enabled, false);

    await row.getByRole('button', { name: '주말 마감조 수정' }).click();
    const edit = page.getByRole('form', { name: '시간표 수정' });
    await edit.getByLabel('시간표명').fill('주말 야간조');
    await edit.getByLabel('사용').uncheck();
    await edit.getByRole('button', { name: '저장' }).click();
    await page.locator('table.data tbody tr', { hasText: '주말 야간조' }).getByText('사용 안 함').waitFor();
    const [edited] = await api('GET', `/api/shift-templates?storeId=${store}`);
    assert.equal(edited.is_active, 0);
    assert.equal(edited.break_type, 'custom_fixed_45');
    assertNoPageErrors(page);
  });

  test('the contract form picker fills pattern and break rule and records the template', async () => {
    const created = await api('POST', '/api/shift-templates', {
      storeId: store, name: '평일 오픈조', breakType: 'fixed_60', breakMinutes: 60,
      weeklyPattern: { 0: { enabled: true, start: '07:00', end: '16:00', breakMinutes: 60, breakStartMinute: 50 } },
    });
    const page = await suite.newPage();
    await openWithStore(page, '#/schedule/templates');
    const picked = await page.evaluate(async (storeId) => {
      const { shiftTemplatePicker } = await import('/js/template_picker.js');
      const { api } = await import('/js/api.js');
      const fills = [];
      const picker = shiftTemplatePicker({ api, storeId, onPick: (fill) => fills.push(fill) });
      document.body.append(picker.element);
      await picker.ready();
      const select = picker.element.querySelector('select');
      const labels = [...select.options].map((o) => o.textContent);
      const id = [...select.options].find((o) => o.textContent === '평일 오픈조').value;
      select.value = id;
      select.dispatchEvent(new Event('change'));
      const afterPick = picker.value();
      select.value = '';
      select.dispatchEvent(new Event('change'));
      return { labels, fills, afterPick, afterManual: picker.value() };
    }, store);
    // Inactive templates are not offered.
    assert.deepEqual(picked.labels, ['직접 입력', '평일 오픈조']);
    assert.deepEqual(picked.fills[0], {
      weeklyPattern: { 0: { enabled: true, start: '07:00', end: '16:00', breakMinutes: 60, breakStartMinute: 50 } },
      breakType: 'fixed_60', breakMinutes: 60, scheduleSource: 'template', shiftTemplateId: created.id,
    });
    assert.deepEqual(picked.afterPick, { scheduleSource: 'template', shiftTemplateId: created.id });
    assert.deepEqual(picked.afterManual, { scheduleSource: 'manual', shiftTemplateId: '' });
    assertNoPageErrors(page);
  });
});

describe('month calendar and week view', () => {
  test('generate a month, edit, add and delete days with their paid hours', async () => {
    const page = await suite.newPage();
    await openWithStore(page, `#/schedule/month/${contract}`);
    await page.locator('#schedule-month').fill('2025-06');
    await page.locator('#schedule-month').dispatchEvent('change');
    await page.getByText('근무일 0일').waitFor();

    await page.getByRole('button', { name: '근무표 생성' }).click();
    await page.locator('dialog').getByRole('button', { name: '이대로 생성' }).click();
    await page.getByText('새로 만든 날 21일, 시간을 맞춘 날 0일, 지운 날 0일.').waitFor();
    await page.getByText('근무일 21일').waitFor();
    assert.equal(await page.locator('#month-paid-hours').textContent(), '168시간');
    assert.equal(await page.locator('td.cal-cell.work').count(), 21);
    await screenshot(page, 'schedule-month');

    // Monday 2 June becomes a 09:00–15:00 holiday shift with a memo.
    await page.getByRole('button', { name: '2025년 6월 2일 (월) 근무 수정' }).click();
    const dialog = page.locator('dialog');
    await dialog.getByLabel('종료').fill('15:00');
    await dialog.getByLabel('휴일 근무').check();
    await dialog.getByLabel('메모').fill('대체 근무');
    await dialog.getByRole('button', { name: '저장' }).click();
    const monday = page.locator('td[data-date="2025-06-02"]');
    await monday.getByText('09:00~15:00').waitFor();
    assert.match(await monday.textContent(), /5시간/);
    assert.match(await monday.textContent(), /휴일/);
    assert.match(await monday.textContent(), /대체 근무/);
    assert.equal(await page.locator('#month-paid-hours').textContent(), '165시간');

    // A Saturday night shift added by hand: 22:00–06:00 less 30 minutes.
    await page.getByRole('button', { name: '2025년 6월 7일 (토) 근무 추가' }).click();
    await dialog.getByLabel('시작').fill('22:00');
    await dialog.getByLabel('종료').fill('06:00');
    await dialog.getByLabel('휴게(분)').fill('30');
    await dialog.getByRole('button', { name: '저장' }).click();
    await page.locator('td[data-date="2025-06-07"]').getByText('7시간 30분').waitFor();
    assert.equal(await page.locator('#month-paid-hours').textContent(), '172시간 30분');

    // A bad value shows the server's message inside the dialog.
    await page.getByRole('button', { name: '2025년 6월 8일 (일) 근무 추가' }).click();
    await dialog.getByLabel('시작').fill('');
    await dialog.getByRole('button', { name: '저장' }).click();
    await dialog.getByRole('alert').filter({ hasText: '시간 형식이 올바르지 않습니다' }).waitFor();
    await dialog.getByRole('button', { name: '취소' }).click();

    await page.getByRole('button', { name: '2025년 6월 7일 (토) 근무 삭제' }).click();
    await page.locator('dialog').getByRole('button', { name: '삭제' }).click();
    await page.getByText('근무일 21일').waitFor();

    const stored = await api('GET', `/api/work-entries?contractId=${contract}&month=2025-06`);
    const mondayEntry = stored.find((e) => e.work_date === '2025-06-02');
    assert.equal(mondayEntry.end_time, '15:00');
    assert.equal(mondayEntry.is_holiday, 1);
    assert.equal(mondayEntry.memo, '대체 근무');
    assertNoPageErrors(page);
  });

  test("the week view shows every worker's shifts of the store side by side", async () => {
    const second = (await api('POST', '/api/workers', { storeId: store, name: '두번째' })).id;
    const late = (await api('POST', '/api/contracts', {
      storeId: store, workerId: second, title: '주말', startDate: '2025-01-01', hourlyWage: 10320,
      weeklyPattern: { 5: { enabled: true, start: '18:00', end: '23:00', breakMinutes: 0 } },
    })).id;
    await api('POST', '/api/generate-schedule', { contractId: late, fromDate: '2025-06-01', toDate: '2025-06-30' });
    await api('POST', '/api/generate-schedule', { contractId: contract, fromDate: '2025-06-01', toDate: '2025-06-30' });

    const page = await suite.newPage();
    await openWithStore(page, '#/schedule/week');
    await page.getByLabel('주 선택').fill('2025-06-11'); // a Wednesday: the week of Monday 9 June
    await page.getByLabel('주 선택').dispatchEvent('change');
    const grid = page.getByRole('table', { name: '주간 근무표' });
    await grid.getByRole('columnheader', { name: '월 6/9' }).waitFor();
    const first = grid.locator(`tr[data-contract="${contract}"]`);
    const other = grid.locator(`tr[data-contract="${late}"]`);
    await first.waitFor();
    assert.equal(await first.locator('td.week-cell:not(.off)').count(), 5);
    assert.match(await first.textContent(), /40시간/);
    assert.match(await other.textContent(), /18:00~23:00/);
    assert.equal(await other.locator('td.week-cell:not(.off)').count(), 1);
    assert.match(await grid.locator('tfoot').textContent(), /45시간/);
    await screenshot(page, 'schedule-week');

    await page.getByRole('button', { name: '다음 주 ▶' }).click();
    await grid.getByRole('columnheader', { name: '월 6/16' }).waitFor();
    assertNoPageErrors(page);
  });
});
