// Figures of the viewer for a game log (default: the fixture's whole game): the time
// tovi-view takes to make the page, the page's size, and the time headless chromium
// takes to show its first frame. Usage: node tests/browser/view-figures.mjs [GAME.rcg[.gz]] [RUNS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './browser.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const log = process.argv[2] || join(ROOT, 'tests', 'fixtures', 'server-logs', 'full-game-6000.rcg.gz');
const runs = parseInt(process.argv[3] || '5', 10);
const dir = mkdtempSync(join(tmpdir(), 'tovi-view-figures-'));
const page = join(dir, 'game.html');
const median = a => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

const make = [];
for (let i = 0; i < runs; i++) {
  const t0 = process.hrtime.bigint();
  execFileSync('/usr/bin/python3', [join(ROOT, 'tovi-view'), log, '-o', page], { stdio: 'pipe' });
  make.push(Number(process.hrtime.bigint() - t0) / 1e6);
}

const browser = await launch();
const first = [], ready = [];
for (let i = 0; i < runs; i++) {
  const p = await browser.newPage({ viewport: { width: 1200, height: 1000 } });
  const t0 = performance.now();
  await p.goto(pathToFileURL(page).href);
  await p.waitForFunction(() => window.tovi && window.tovi.ready);
  ready.push(performance.now() - t0);
  first.push(await p.evaluate(() => tovi.firstFrameMs));   // from the start of navigation
  await p.close();
}
await browser.close();
const frames = execFileSync('/usr/bin/python3', ['-c',
  'import json,re,sys; t=open(sys.argv[1]).read(); ' +
  'print(json.loads(re.search(r\'id="game">(.*?)</script>\', t, re.S).group(1))["frames"])', page],
  { encoding: 'utf8' }).trim();

console.log(`log            ${log}`);
console.log(`frames         ${frames}`);
console.log(`page size      ${statSync(page).size} bytes`);
console.log(`tovi-view      ${median(make).toFixed(0)} ms (median of ${runs}; ${make.map(v => v.toFixed(0)).join(' ')})`);
console.log(`first frame    ${median(first).toFixed(0)} ms after navigation (median; ${first.map(v => v.toFixed(0)).join(' ')})`);
console.log(`page ready     ${median(ready).toFixed(0)} ms from goto to ready, as the driver sees it (median)`);
rmSync(dir, { recursive: true, force: true });
