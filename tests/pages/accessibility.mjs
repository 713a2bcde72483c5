// The accessibility check of a page as it is now: axe-core's WCAG 2.1 A and AA rules, plus the
// rules a Korean shop's phones and counter PC need every time — a page names itself in exactly
// one visible h1, a control's accessible name holds its visible label, a region that scrolls
// can be reached by keyboard. Fails with each finding: the rule, the element and axe's summary.
//   assertAccessible(page, where)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Rules outside the WCAG tags that this program holds itself to.
const EXTRA_RULES = ['page-has-heading-one', 'label-content-name-mismatch', 'scrollable-region-focusable'];

export async function assertAccessible(page, where) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: AXE_SOURCE });
  const found = await page.evaluate(async (extra) => {
    const describe = (result) => result.nodes.slice(0, 4).map((node) =>
      `${result.id}: ${node.target.join(' ')} — ${(node.failureSummary || '').replace(/\s+/g, ' ').slice(0, 220)}`);
    const wcag = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] }, resultTypes: ['violations'],
    });
    const more = await window.axe.run(document, { runOnly: { type: 'rule', values: extra }, resultTypes: ['violations'] });
    const visibleH1 = [...document.querySelectorAll('h1')].filter((el) => el.getClientRects().length > 0
      && !el.closest('dialog:not([open]), [hidden]')).map((el) => el.textContent.trim());
    return { violations: [...wcag.violations, ...more.violations].flatMap(describe), visibleH1 };
  }, EXTRA_RULES);
  assert.deepEqual(found.violations, [], `${where}: accessibility findings`);
  assert.equal(found.visibleH1.length, 1, `${where}: one h1, found ${JSON.stringify(found.visibleH1)}`);
}
