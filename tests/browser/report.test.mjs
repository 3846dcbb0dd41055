// The series report in a real browser (Debian's chromium, headless): the learning
// figure is shown at its own size, so its text stays as large as it was drawn.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './browser.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
let dir, browser;

// Three arms of two series of 12 games: two rules of learning and the baseline.
const MAKE = `
import sys
sys.path.insert(0, sys.argv[1])
from series import report
from series.results import COLUMNS
rows = []
for kind, keep in (("learning", "mean"), ("learning", "last"), ("frozen", "")):
    for s in range(2):
        for g in range(1, 13):
            r = dict.fromkeys(COLUMNS, "")
            r.update(series=f"{keep or kind}-{s}", kind=kind, keep=keep, game=str(g), status="complete",
                     own_good=str((g + s) % 5), own_bad="3", goals_for=str(g % 3), goals_against="1",
                     own_distinct_kicks=str(1 + g % 2))
            rows.append(r)
report.make(sys.argv[2], rows, 5)
`;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tovi-report-'));
  execFileSync('/usr/bin/python3', ['-c', MAKE, join(ROOT, 'tools'), dir], { stdio: 'pipe' });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the learning figure is shown at its own size, below the verdict', async () => {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await page.goto(pathToFileURL(join(dir, 'report.html')).href);
  const img = await page.$eval('img', i => ({ natural: [i.naturalWidth, i.naturalHeight],
    shown: [i.clientWidth, i.clientHeight], top: i.getBoundingClientRect().top }));
  // A column of 560 pixels for each arm, 1400 pixels high (13-point text at 100 dots per inch).
  assert.ok(Math.abs(img.natural[0] - 3 * 560) <= 1, `${img.natural}`);
  assert.equal(img.natural[1], 1400);
  assert.deepEqual(img.shown, img.natural);
  const first = await page.$eval('p', p => ({ text: p.textContent, bottom: p.getBoundingClientRect().bottom }));
  assert.match(first.text, /^learning, --keep mean, 2 series: from the first 5 games to the last 5/);
  assert.ok(first.bottom <= img.top);
  await page.close();
});

test('the table reads at 1280 pixels: no cell breaks but the arm\'s words', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(pathToFileURL(join(dir, 'report.html')).href);
  const broken = await page.$$eval('td', cells => cells.filter(td => td.cellIndex !== 1 && td.textContent)
    .filter(td => { const r = document.createRange(); r.selectNodeContents(td); return r.getClientRects().length > 1; })
    .map(td => td.textContent));
  assert.deepEqual(broken, []);
  const right = await page.$eval('table', t => t.getBoundingClientRect().right);
  assert.ok(right <= 1280, `the table ends at ${right} px`);
  await page.close();
});
