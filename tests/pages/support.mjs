// Shared set-up of the browser tests: the real tolva process and a real Chromium.
// Run them all with `node tests/pages/run.mjs <tolva binary>` (ctest does); add
// TOLVA_SCREENSHOT_DIR=<folder> to keep the screenshots the tests take.
//
// Exports
//   startServer({ env, args }) -> server
//       Starts the tolva binary (path in TOLVA_BINARY, set by run.mjs) on a free port of 127.0.0.1
//       with a fresh data folder and a home folder of its own (HOME; its Desktop receives any
//       desktop shortcuts a test makes), and a program root whose public/ and assets/ are links to this
//       working copy, so page edits need no rebuild. Resolves once GET /api/server-info answers.
//       server: { baseUrl, port, dataDir, home, root, url(path), request(method, path, body, token),
//                 loginOwner() -> token, log() -> text of tolva.log, stop() }
//   launchBrowser() -> playwright Browser of the system's chromium (never a downloaded one).
//   startSuite({ env, args }) -> { server, browser, newPage(options), close() }
//       One server and one browser, for one test file: call in before(), close() in after().
//       newPage() opens a 1366×768 page whose failures (page errors, failed requests) are kept in
//       page.problems, an array of texts.
//   loginAsOwner(page, server, password = OWNER_PASSWORD) — fills the owner's login on index.html
//       and waits for the main layout.
//   openScreen(page, title) — clicks the navigation entry with exactly that label ('매장', '근로자', ...)
//       and waits for the screen's section.
//   assertLayout(page, where) — fails when a visible element is wider than the viewport, the page
//       scrolls sideways or two text boxes overlap; PHONE and DESKTOP are the two viewport sizes.
//   screenshot(page, name) — saves <name>.png into TOLVA_SCREENSHOT_DIR when that is set; else nothing.
//   apiAs(server, token) -> api(method, path, body): sends one API request with that token and gives
//       its JSON answer; a status of 300 or more fails the test with the method, path and answer.
//   assertNoPageErrors(page) — fails when the page threw an uncaught error.
//   writeRows(server, statements) — runs SQL statements on the server's database file in one
//       transaction (sqlite3, waiting up to 5 s for the server's lock). Tests make their data through
//       the API; this is only for a state no request can make (a clock record at a moment already
//       past, work confirmed on a past date), and the test says which beside its call.
//   OWNER_USERNAME, OWNER_PASSWORD — the owner account of a fresh database.
//
// Usage in tests/pages/<topic>.test.mjs:
//   import { before, after, test } from 'node:test';
//   import { startSuite, loginAsOwner } from './support.mjs';
//   let suite;
//   before(async () => { suite = await startSuite(); });
//   after(() => suite?.close());
//   test('...', async () => { const page = await suite.newPage(); await loginAsOwner(page, suite.server); ... });

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const OWNER_USERNAME = '사장님';
// The server inherits this environment, so its setting and the tests agree.
export const OWNER_PASSWORD = process.env.TOLVA_INITIAL_OWNER_PASSWORD || '7315';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const REPO = path.resolve(HERE, '..', '..');
const START_TIMEOUT_MS = 30_000;
const live = new Set(); // servers to stop if the test process ends early

process.on('exit', () => {
  for (const server of live) {
    try {
      process.kill(server.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
});

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function binaryPath() {
  const binary = process.env.TOLVA_BINARY;
  if (!binary) throw new Error('TOLVA_BINARY is not set: run the tests through tests/pages/run.mjs <tolva binary>');
  if (!fs.existsSync(binary)) throw new Error(`tolva binary not found: ${binary}`);
  return binary;
}

async function answers(url) {
  try {
    const response = await fetch(url, { signal: AbortSignal.timeout(1000) });
    return response.status === 200;
  } catch {
    return false;
  }
}

async function startOnce(binary, temp, port, options) {
  const dataDir = path.join(temp, 'data');
  const root = path.join(temp, 'root');
  // A home of its own: desktop shortcuts a test makes land in the temporary folder.
  const home = path.join(temp, 'home');
  fs.mkdirSync(home, { recursive: true });
  const env = { ...process.env, TOLVA_ROOT: root, TOLVA_DATA_DIR: dataDir, HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config') };
  // Workers' first passwords in these tests are the '5678t!' form.
  if (env.TOLVA_WORKER_PASSWORD_SUFFIX === undefined) env.TOLVA_WORKER_PASSWORD_SUFFIX = 't!';
  delete env.TOLVA_DEVELOPER_MODE;
  delete env.TOLVA_DEMO_MODE;
  // The settings screen asks for the update status: page-test servers never reach the maker's
  // host (a closed local port answers at once).
  env.TOLVA_UPDATE_MANIFEST_URL = 'https://127.0.0.1:9/downloads/Tolva-release.json';
  Object.assign(env, options.env || {});

  const out = fs.openSync(path.join(temp, `stdout-${port}.txt`), 'w');
  const child = spawn(binary, ['--host', '127.0.0.1', '--port', String(port), '--no-browser', ...(options.args || [])],
    { env, stdio: ['ignore', out, out] });
  fs.closeSync(out);
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });

  const baseUrl = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline && !exited) {
    if (await answers(`${baseUrl}/api/server-info`)) return { child, baseUrl, dataDir, root, home };
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  if (!exited) child.kill('SIGKILL');
  return null;
}

export async function startServer(options = {}) {
  const binary = binaryPath();
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-pages-'));
  const root = path.join(temp, 'root');
  fs.mkdirSync(root);
  fs.symlinkSync(path.join(REPO, 'public'), path.join(root, 'public'), 'dir');
  fs.symlinkSync(path.join(REPO, 'assets'), path.join(root, 'assets'), 'dir');

  let started = null;
  let port = 0;
  for (let attempt = 0; attempt < 5 && !started; attempt++) {
    port = await freePort();
    started = await startOnce(binary, temp, port, options);
  }
  if (!started) {
    const outputs = fs.readdirSync(temp).filter((f) => f.startsWith('stdout-'))
      .map((f) => fs.readFileSync(path.join(temp, f), 'utf8')).join('\n');
    fs.rmSync(temp, { recursive: true, force: true });
    throw new Error(`tolva did not start:\n${outputs}`);
  }

  const { child, baseUrl, dataDir, home } = started;
  const server = {
    pid: child.pid,
    port,
    baseUrl,
    dataDir,
    home,
    root,
    url: (p = '/') => new URL(p, baseUrl).toString(),

    // One API call outside the browser, for set-up and checks: { status, body }.
    async request(method, p, body, token) {
      const headers = {};
      if (token) headers.Authorization = `Bearer ${token}`;
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      const response = await fetch(new URL(p, baseUrl), {
        method, headers, body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      let json = null;
      try {
        json = text ? JSON.parse(text) : null;
      } catch {
        json = null;
      }
      return { status: response.status, body: json, text };
    },

    async loginOwner(password = OWNER_PASSWORD) {
      const answer = await server.request('POST', '/api/auth/login', { username: OWNER_USERNAME, password });
      if (answer.status !== 200) throw new Error(`owner login failed: ${answer.text}`);
      return answer.body.token;
    },

    log() {
      try {
        return fs.readFileSync(path.join(root, 'log', 'tolva.log'), 'utf8');
      } catch {
        return '';
      }
    },

    async stop() {
      if (!live.has(server)) return;
      live.delete(server);
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await gone;
        clearTimeout(timer);
      }
      fs.rmSync(temp, { recursive: true, force: true });
    },
  };
  live.add(server);
  return server;
}

// The system's chromium: the first of these names on PATH, else Debian's path.
function chromiumPath() {
  if (process.env.TOLVA_CHROMIUM) return process.env.TOLVA_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return '/usr/bin/chromium';
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
}

export async function startSuite(options = {}) {
  const server = await startServer(options);
  let browser;
  try {
    browser = await launchBrowser();
  } catch (error) {
    await server.stop();
    throw error;
  }
  const contexts = [];
  return {
    server,
    browser,
    async newPage(pageOptions = {}) {
      const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'ko-KR',
        timezoneId: 'Asia/Seoul', ...pageOptions });
      contexts.push(context);
      const page = await context.newPage();
      page.setDefaultTimeout(15_000); // a missing element fails the test in seconds, not half a minute
      page.problems = [];
      page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
      page.on('requestfailed', (request) => page.problems.push(`request failed: ${request.url()}`));
      return page;
    },
    async close() {
      for (const context of contexts) await context.close().catch(() => {});
      await browser.close().catch(() => {});
      await server.stop();
    },
  };
}

export async function loginAsOwner(page, server, password = OWNER_PASSWORD) {
  await page.goto(server.url('/'));
  await page.getByLabel('계정').fill(OWNER_USERNAME);
  await page.getByLabel('비밀번호').fill(password);
  await page.getByRole('button', { name: '로그인' }).click();
  await page.locator('.app-header').waitFor();
}

// Opens a screen from the navigation; on a phone a screen outside the tab bar is reached through
// the "더보기" sheet, as a person would.
export async function openScreen(page, title) {
  let link = page.getByRole('navigation').getByRole('link', { name: title, exact: true });
  const more = page.getByRole('button', { name: '더보기' });
  await link.or(more).first().waitFor(); // the navigation is drawn after the header
  if (!(await link.isVisible()) && (await more.isVisible())) {
    await more.click();
    link = page.getByRole('dialog', { name: '더보기' }).getByRole('link', { name: title, exact: true });
  }
  const href = await link.getAttribute('href');
  await link.click();
  await page.locator(`#screen-${href.replace(/^#\//, '').replace(/[/?].*$/, '')}`).waitFor();
}

// Layout rules of every owner screen, checked on what is visible now: no element reaches past the
// viewport's width (so nothing scrolls sideways), the page itself does not scroll sideways, and no
// two text boxes overlap (texts painted over each other, like two times run together in a
// cell). Fails with the offending elements described. `where` names the screen in the message.
export async function assertLayout(page, where) {
  const found = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const describe = (el) => {
      const id = el.id ? `#${el.id}` : '';
      const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
      return `${el.tagName.toLowerCase()}${id}${cls} "${(el.textContent || '').trim().slice(0, 40)}"`;
    };
    const visible = (el) => {
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || style.display === 'none') return false;
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0;
    };
    // An element inside a box that clips or scrolls its overflow is held by that box.
    const clipped = (el) => {
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        const o = getComputedStyle(p);
        if (/(auto|scroll|hidden|clip)/.test(o.overflowX)) return p.getBoundingClientRect();
      }
      return null;
    };
    const wide = [];
    const all = [...document.body.querySelectorAll('*')].filter(visible);
    for (const el of all) {
      if (el.closest('dialog:not([open])')) continue;
      const r = el.getBoundingClientRect();
      const clip = clipped(el);
      const right = clip ? Math.min(r.right, clip.right) : r.right;
      const left = clip ? Math.max(r.left, clip.left) : r.left;
      if (right > width + 1 || left < -1) wide.push(`${describe(el)} spans ${Math.round(r.left)}..${Math.round(r.right)} of ${width}`);
    }
    // Fixed and sticky bars (the header, the tab bar, a sheet) lie over the page as it scrolls:
    // text is compared only with text of the same layer.
    const layerOf = (el) => {
      for (let p = el; p && p !== document.body; p = p.parentElement) {
        const position = getComputedStyle(p).position;
        if (position === 'fixed' || position === 'sticky') return p;
      }
      return null;
    };
    // Text boxes: the rectangles of each text node's lines.
    const boxes = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || !node.parentElement || !visible(node.parentElement)) continue;
      if (node.parentElement.closest('option, select, script, style, [aria-hidden="true"]')) continue;
      const details = node.parentElement.closest('details:not([open])');
      if (details && !node.parentElement.closest('summary')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) {
        if (rect.width < 1 || rect.height < 1) continue;
        const clip = clipped(node.parentElement);
        if (clip && (rect.left >= clip.right || rect.right <= clip.left)) continue;
        boxes.push({ rect, layer: layerOf(node.parentElement), text: node.textContent.trim().slice(0, 30) });
      }
    }
    const overlaps = [];
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        if (boxes[i].layer !== boxes[j].layer) continue;
        const a = boxes[i].rect;
        const b = boxes[j].rect;
        const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        // Lines of one paragraph touch; a real overlap covers part of both boxes.
        if (x > 2 && y > Math.min(a.height, b.height) * 0.4) {
          overlaps.push(`"${boxes[i].text}" and "${boxes[j].text}"`);
          if (overlaps.length > 5) break;
        }
      }
      if (overlaps.length > 5) break;
    }
    const scrolls = document.documentElement.scrollWidth > width + 1;
    return { wide: wide.slice(0, 8), overlaps, scrolls, scrollWidth: document.documentElement.scrollWidth, width };
  });
  assert.deepEqual(found.wide, [], `${where}: elements wider than the ${found.width}px viewport`);
  assert.equal(found.scrolls, false, `${where}: the page scrolls sideways (${found.scrollWidth} > ${found.width})`);
  assert.deepEqual(found.overlaps, [], `${where}: text boxes overlap`);
}

// The two sizes every owner screen is made for.
export const PHONE = { width: 390, height: 844 };
export const DESKTOP = { width: 1366, height: 800 };

export function apiAs(server, token) {
  return async (method, path, body) => {
    const answer = await server.request(method, path, body, token);
    assert.ok(answer.status < 300, `${method} ${path}: ${answer.status} ${answer.text}`);
    return answer.body;
  };
}

// A worker's API after the first login: a first password opens nothing but choosing a new one,
// so the new one is chosen at once.
export async function workerApiAs(server, username, firstPassword, ownPassword) {
  const login = await server.request('POST', '/api/auth/login', { username, password: firstPassword });
  assert.equal(login.status, 200, `worker login ${username}: ${login.text}`);
  const api = apiAs(server, login.body.token);
  await api('POST', '/api/auth/change-password',
    { currentPassword: firstPassword, newPassword: ownPassword, confirmPassword: ownPassword });
  return api;
}

// Signs every worker signature spot of the document a signing link sent (its page names how many).
export async function signEverySpot(server, token, signerName, png) {
  const page = await server.request('GET', `/api/signing/${token}`);
  assert.equal(page.status, 200, page.text);
  const targets = Array.from({ length: page.body.signatureSpots }, (_, i) => `sign-${i + 1}`);
  const signatures = Object.fromEntries(targets.map((id) => [id, png]));
  const answer = await server.request('POST', `/api/signing/${token}`, { signerName, requiredTargets: targets, signatures });
  assert.ok(answer.status < 300, `POST /api/signing/${token}: ${answer.status} ${answer.text}`);
  return answer.body;
}

export function writeRows(server, statements) {
  const script = ['BEGIN;', ...statements, 'COMMIT;'].join('\n');
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(server.dataDir, 'app.db'), script]);
}

export function assertNoPageErrors(page) {
  assert.deepEqual(page.problems.filter((p) => p.startsWith('page error')), []);
}

export async function screenshot(page, name, { fullPage = false } = {}) {
  const dir = process.env.TOLVA_SCREENSHOT_DIR;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`), fullPage });
}
