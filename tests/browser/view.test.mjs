// The viewer's page in a real browser (Debian's chromium, headless): what a person
// sees at chosen cycles, the controls, and the panel against counts taken from the log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { launch } from './browser.mjs';
import { pixels, rgb, discColour } from './canvas.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const FIXTURE = join(ROOT, 'tests', 'fixtures', 'server-logs', 'game-300-cycles.rcg.gz');
const MATCH = join(ROOT, 'tests', 'fixtures', 'practice-logs', 'match-250-cycles.rcg.gz');

// A log as the test reads it, apart from the viewer's own reader.
const SLOT = /\(\((l|r) (\d+)\) \d+ (0x[0-9a-f]+|0) (\S+) (\S+) \S+ \S+ \S+ \S+ .*?\(c (\d+)/g;
function load(file) {
  const lines = gunzipSync(readFileSync(file)).toString('latin1').split('\n');
  const frames = lines.filter(l => l.startsWith('(show ')).map(line => {
    const [, t, bx, by] = /^\(show (\d+) \(\(b\) (\S+) (\S+)/.exec(line);
    const players = [...line.matchAll(SLOT)].map(m => ({
      side: m[1], unum: +m[2], state: parseInt(m[3], 16), x: +m[4], y: +m[5], kicks: +m[6] }));
    return { time: +t, ball: { x: +bx, y: +by }, players };
  });
  return { file, lines, frames };
}
// The official server's game (the left side only, a goal at 244) and a practice
// game of two teams.
const OFFICIAL = load(FIXTURE), PRACTICE = load(MATCH);
const LINES = OFFICIAL.lines, FRAMES = OFFICIAL.frames;
const active = f => f.players.filter(p => p.state !== 0);
const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

let dir, page300, pageCut, browser, errors = [];
const pages = {};

function view(log, out) {
  execFileSync('/usr/bin/python3', [join(ROOT, 'tovi-view'), log, '-o', out], { stdio: 'pipe' });
  return out;
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tovi-view-'));
  page300 = pages.official = view(FIXTURE, join(dir, 'game.html'));
  pages.practice = view(MATCH, join(dir, 'match.html'));
  // The same game cut off in the middle of its 200th show line.
  const cutAt = LINES.findIndex((l, i) => l.startsWith('(show ') && LINES.slice(0, i).filter(k => k.startsWith('(show ')).length === 199);
  const cut = LINES.slice(0, cutAt).join('\n') + '\n' + LINES[cutAt].slice(0, 900);
  writeFileSync(join(dir, 'cut.rcg'), cut, 'latin1');
  pageCut = view(join(dir, 'cut.rcg'), join(dir, 'cut.html'));
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function open(file, hash = '') {
  const page = await browser.newPage({ viewport: { width: 1200, height: 1000 } });
  page.on('pageerror', e => errors.push(e.message));
  await page.goto(pathToFileURL(file).href + hash);
  await page.waitForFunction(() => window.tovi && window.tovi.ready);
  return page;
}

const shown = page => page.evaluate(() => ({
  frame: tovi.frame, cycle: document.getElementById('cycle').textContent,
  score: document.getElementById('score').textContent, mode: document.getElementById('mode').textContent }));

for (const [name, game] of [['official', OFFICIAL], ['practice', PRACTICE]])
test(`the ball and players are drawn where the ${name} log puts them`, async () => {
  const FRAMES = game.frames;
  // A cycle of its own (the game running) with the ball lying free, and players
  // standing apart from all else.
  const frame = FRAMES.find((f, i) => f.time > 20 && FRAMES.filter(g => g.time === f.time).length === 1 &&
    FRAMES[i + 20] && dist(FRAMES[i + 20].ball, f.ball) > 3 &&
    active(f).every(p => dist(p, f.ball) > 3));
  assert.ok(frame, 'the fixture has a cycle with the ball free');
  const alone = active(frame).filter(p => dist(p, frame.ball) > 3 &&
    active(frame).every(q => q === p || dist(p, q) > 3));
  assert.ok(alone.length >= 3);
  if (name === 'practice') assert.ok(new Set(alone.map(p => p.side)).size === 2, 'players of both sides');
  const page = await open(pages[name], '#t=' + frame.time);
  assert.equal((await shown(page)).cycle, 'cycle ' + frame.time);
  const colours = await page.evaluate(() => tovi.colours);
  assert.deepEqual((await pixels(page, [[frame.ball.x, frame.ball.y]]))[0], rgb(colours.ball));
  for (const p of alone) {
    const colour = rgb(colours[p.side + (p.state & 0x8 ? 'Goalie' : '')]);
    assert.ok(await discColour(page, p, colour) >= 5, `player ${p.side} ${p.unum} at ${p.x},${p.y}`);
  }
  // Twenty steps on the ball has gone from there, and is drawn where it went.
  for (let k = 0; k < 20; k++) await page.keyboard.press('ArrowRight');
  const later = FRAMES[FRAMES.indexOf(frame) + 20];
  assert.equal((await shown(page)).cycle, 'cycle ' + later.time);
  const [old, now] = await pixels(page, [[frame.ball.x, frame.ball.y], [later.ball.x, later.ball.y]]);
  assert.notDeepEqual(old, rgb(colours.ball));
  assert.deepEqual(now, rgb(colours.ball));
  await page.close();
});

test('keys, slider, speed, cycle box and goal buttons move the game', async () => {
  const page = await open(page300, '#t=100');
  const at = async () => (await shown(page)).frame;
  const start = await at();
  assert.equal(FRAMES[start].time, 100);
  await page.keyboard.press('ArrowRight');
  assert.equal(await at(), start + 1);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await at(), start - 1);

  // Play at a quarter and at sixteen times the speed: a second moves ~2 and ~160 frames.
  for (const [speed, low, high] of [['0.25', 0, 8], ['16', 40, FRAMES.length]]) {
    await page.selectOption('#speed', speed);
    const from = await at();
    await page.keyboard.press(' ');
    await page.waitForTimeout(1000);
    await page.keyboard.press(' ');
    const moved = await at() - from;
    assert.ok(moved >= low && moved <= high, `speed ${speed}: ${moved} frames in a second`);
    assert.equal(await page.evaluate(() => tovi.playing), false);
    await page.keyboard.press('Home');
  }

  // A click three quarters along the slider.
  const box = await page.locator('#slider').boundingBox();
  await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
  const f = await at();
  assert.ok(Math.abs(f - 0.75 * (FRAMES.length - 1)) < 0.05 * FRAMES.length, `slider at frame ${f}`);
  assert.equal((await shown(page)).cycle, 'cycle ' + FRAMES[f].time);

  await page.fill('#jump', '243');
  await page.press('#jump', 'Enter');
  assert.deepEqual(await shown(page), { frame: FRAMES.findIndex(g => g.time === 243),
    cycle: 'cycle 243', score: '0 : 0', mode: 'play_on' });
  await page.click('#next-goal');
  const goal = await shown(page);
  assert.deepEqual([goal.cycle, goal.score, goal.mode], ['cycle 244', '1 : 0', 'goal_l']);
  await page.evaluate(() => { location.hash = '#t=30'; });
  await page.waitForFunction(() => document.getElementById('cycle').textContent === 'cycle 30');
  await page.click('#prev-goal');   // none before: stays
  assert.equal((await shown(page)).cycle, 'cycle 30');
  await page.close();
});

for (const [name, game] of [['official', OFFICIAL], ['practice', PRACTICE]])
test(`the panel gives the goals and kicks the ${name} log shows`, async () => {
  const { lines: LINES, frames: FRAMES } = game;
  const page = await open(pages[name]);
  const rows = await page.$$eval('#panel tr[data-side]', trs => trs.map(tr => ({
    side: tr.dataset.side, unum: tr.dataset.unum ? +tr.dataset.unum : null,
    goals: tr.querySelector('.goals').textContent, kicks: +tr.querySelector('.kicks').textContent,
    share: parseFloat(tr.querySelector('.share').textContent) })));
  const last = FRAMES[FRAMES.length - 1];
  const goals = { l: LINES.filter(l => /^\(playmode \d+ goal_l\)/.test(l)).length,
    r: LINES.filter(l => /^\(playmode \d+ goal_r\)/.test(l)).length };
  for (const side of ['l', 'r']) {
    const team = rows.find(r => r.side === side && r.unum === null);
    const mine = last.players.filter(p => p.side === side);
    assert.equal(team.goals, String(goals[side]));
    assert.equal(team.kicks, mine.reduce((n, p) => n + p.kicks, 0));
    for (const p of mine.filter(p => p.kicks > 0))
      assert.equal(rows.find(r => r.side === side && r.unum === p.unum).kicks, p.kicks, `kicks of ${side} ${p.unum}`);
  }
  const [, left, right] = /^\(team \d+ (\S+) (\S+)/m.exec(LINES.filter(l => l.startsWith('(team ')).pop());
  assert.deepEqual([await page.locator('#team-l').innerText(), await page.locator('#team-r').innerText()], [left, right]);
  assert.equal(await page.locator('#panel tr[data-side="l"][data-unum="1"] td').first().innerText(), 'left 1 (goalie)');
  const players = rows.filter(r => r.unum !== null);
  assert.ok(Math.abs(players.reduce((n, r) => n + r.share, 0) - 100) < 0.5);
  assert.equal(players.reduce((n, r) => n + parseInt(r.goals, 10), 0), goals.l + goals.r);
  await page.close();
});

test('a log cut off shows what came before and says where it ended', async () => {
  const page = await open(pageCut);
  const notes = await page.locator('#notes').innerText();
  assert.match(notes, /ends early.*line \d+/);
  assert.match(notes, new RegExp('up to cycle ' + FRAMES[198].time));
  await page.click('#next-goal');
  assert.equal(await page.evaluate(() => tovi.game.frames), 199);
  await page.close();
});

test('a damaged page says so instead of showing nothing', async () => {
  const html = readFileSync(page300, 'utf8').replace(/"pos":"[A-Za-z0-9+/]{8}/, '"pos":"');
  const file = join(dir, 'damaged.html');
  writeFileSync(file, html);
  const page = await browser.newPage();
  await page.goto(pathToFileURL(file).href);
  assert.match(await page.locator('#notes').innerText(), /could not show this game: the embedded frames are damaged/);
  await page.close();
  assert.deepEqual(errors, []);
});
