// Runs every tests/pages/*.test.mjs with node's test runner against the given tolva binary:
//   node tests/pages/run.mjs <path-to-tolva>
// Each test file starts its own server and browser (support.mjs). Exits non-zero on any failure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
if (!binary) {
  console.error('usage: node tests/pages/run.mjs <path-to-tolva-binary>');
  process.exit(2);
}
if (!fs.existsSync(path.join(here, 'node_modules', 'playwright-core'))) {
  console.error('playwright-core is missing: run scripts/setup.sh first');
  process.exit(2);
}

const files = fs.readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => path.join(here, f));
if (!files.length) {
  console.error('no browser tests found in', here);
  process.exit(1);
}

const child = spawn(process.execPath, ['--test', '--test-reporter=spec', ...files], {
  cwd: here,
  stdio: 'inherit',
  env: { ...process.env, TOLVA_BINARY: path.resolve(binary) },
});
child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
