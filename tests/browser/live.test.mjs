// The live page in a real browser (Debian's chromium, headless) beside a short
// practice game started by `tovi-team --practice --watch --speed 10`; the test watches the
// same server as a monitor of its own, to know where the frames put everything.
// Usage: TOVI_BIN=DIR node --test live.test.mjs (DIR: the build with Tovi, Tovig, practice-server)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { launch, freePort } from './browser.mjs';
import { pixels, rgb, discColour } from './canvas.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BIN = process.env.TOVI_BIN || join(ROOT, 'build', 'dev');

// The test's own monitor: every frame the server sends, read apart from the viewer.
const SLOT = /\(\((l|r) (\d+)\) \d+ (0x[0-9a-f]+|0) (\S+) (\S+) .*?\(c (\d+)/g;
function monitor(port) {
  const frames = [];
  const sock = dgram.createSocket('udp4');
  sock.on('error', () => {});
  sock.on('message', buf => {
    const text = buf.toString('latin1').split('\0')[0];
    const m = /^\(show (\d+) \(pm (\d+)\) \(tm \S+ \S+ \d+ \d+\) \(\(b\) (\S+) (\S+)/.exec(text);
    if (!m) return;
    const players = [...text.matchAll(SLOT)].map(p => ({ side: p[1], unum: +p[2], state: parseInt(p[3], 16), x: +p[4], y: +p[5], kicks: +p[6] }));
    frames.push({ time: +m[1], pm: +m[2], ball: { x: +m[3], y: +m[4] }, players });
  });
  sock.bind(0, () => sock.send('(dispinit version 5)\0', port, '127.0.0.1'));
  return { frames, close: () => sock.close() };
}

let dir, launcher, out = '', ended, url, own, browser, page;
const errors = [];

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tovi-live-'));
  const port = await freePort();
  const env = { ...process.env };
  delete env.TOVI_TEAM;   // the agents play as "tovi"

  // 1000 cycles at ten times the speed: some 10 s of play.
  launcher = spawn('/usr/bin/python3', [join(ROOT, 'tovi-team'), '--practice', '--watch', '--players', '3',
    '--start-cycle', '5000', '--speed', '10', '--port', String(port), '--dir', join(dir, 'run'), '--bin', BIN],
    { stdio: ['ignore', 'pipe', 'inherit'], env });
  launcher.stdout.on('data', d => { out += d.toString('latin1'); });
  ended = new Promise(done => launcher.on('exit', code => done(code)));
  const until = async (what, ms) => {
    const t0 = Date.now();
    while (!what()) {
      if (Date.now() - t0 > ms) throw new Error('the launcher did not get that far:\n' + out);
      await new Promise(r => setTimeout(r, 50));
    }
  };
  await until(() => /\n/.test(out), 20000);
  url = /^tovi-team: live view: (http:\/\/127\.0\.0\.1:\d+\/)\n/.exec(out)?.[1];
  assert.ok(url, 'the address comes first: ' + out);
  await until(() => out.includes('practice server on port'), 20000);
  own = monitor(port);
  browser = await launch();
  page = await browser.newPage({ viewport: { width: 1200, height: 1000 } });
  page.on('pageerror', e => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.tovi && tovi.ready);
});

after(async () => {
  if (browser) await browser.close();
  if (own) own.close();
  if (launcher && launcher.exitCode === null) launcher.kill('SIGTERM');
  try { process.kill(parseInt(readFileSync(join(dir, 'run', 'live-view.pid'), 'utf8'), 10), 'SIGTERM'); } catch (e) { /* gone */ }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const shown = () => page.evaluate(() => ({ frame: tovi.frame, frames: tovi.frames, state: tovi.live.state,
  following: tovi.live.following, cycle: +document.getElementById('cycle').textContent.replace('cycle ', ''),
  mode: document.getElementById('mode').textContent, badge: document.getElementById('live').textContent }));

test('the page follows the game: the cycle advances, marked live', async () => {
  await page.waitForFunction(() => tovi.live.state === 'live' && document.getElementById('mode').textContent === 'play_on',
    null, { timeout: 20000 });
  const a = await shown();
  await page.waitForTimeout(1000);
  const b = await shown();
  assert.ok(b.cycle > a.cycle, `cycle ${a.cycle} then ${b.cycle}`);
  // At a frame every 10 ms the newest may have come after the last drawing.
  assert.ok(b.following && b.frames - b.frame <= 5, `frame ${b.frame} of ${b.frames}`);
  assert.match(b.badge, /live/);
  assert.match(await page.locator('#since').innerText(), /^last frame \d+\.\d s ago$/);
});

test('pause and step back stay put while frames come in; live goes back to the newest', async () => {
  await page.keyboard.press(' ');
  const paused = await shown();
  assert.equal(paused.following, false);
  await page.waitForTimeout(500);
  const later = await shown();
  assert.equal(later.frame, paused.frame);
  assert.ok(later.frames > paused.frames, 'frames are still taken in');
  assert.match(later.badge, /paused/);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await shown()).frame, paused.frame - 2);
  await page.click('#to-live');
  const live = await shown();
  assert.ok(live.following && live.frames - live.frame <= 5 && live.frame > paused.frame);
});

test('the ball and players are drawn where the server\'s frames put them', async () => {
  await page.keyboard.press(' ');
  const colours = await page.evaluate(() => tovi.colours);
  // Back to a cycle of play that the server sent once, with players standing apart
  // (three players near the ball can stay bunched for many cycles: look far enough back).
  let checked = 0;
  for (let k = 0; k < 1000 && checked === 0; k++) {
    const s = await shown();
    const same = own.frames.filter(f => f.time === s.cycle);
    const f = same[0];
    const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
    const alone = same.length === 1 && f.pm === 3 ? f.players.filter(p => p.state !== 0 && dist(p, f.ball) > 3 &&
      f.players.every(q => q === p || q.state === 0 || dist(p, q) > 3)) : [];
    if (alone.length === 0 || dist(f.ball, { x: 0, y: 0 }) < 1) { await page.keyboard.press('ArrowLeft'); continue; }
    assert.deepEqual((await pixels(page, [[f.ball.x, f.ball.y]]))[0], rgb(colours.ball), `ball at cycle ${s.cycle}`);
    for (const p of alone) {
      const colour = rgb(colours[p.side + (p.state & 0x8 ? 'Goalie' : '')]);
      assert.ok(await discColour(page, p, colour) >= 5, `player ${p.side} ${p.unum} at ${p.x},${p.y}, cycle ${s.cycle}`);
      checked++;
    }
  }
  assert.ok(checked > 0, 'a cycle to check was found');
});

test('when the server ends the page says so, keeps the game, sums it up and links its recorded page', async () => {
  await page.waitForFunction(() => tovi.live.state === 'stopped', null, { timeout: 60000 });
  const s = await shown();
  assert.match(s.badge, /stopped/);
  assert.match(await page.locator('#notes').innerText(), /^The server stopped sending at cycle 6\d\d\d\. The page keeps the \d+ frames/m);
  // The panel of the whole game: the kicks the server counted.
  const last = own.frames[own.frames.length - 1].players.filter(p => p.side === 'l');
  await page.waitForFunction(n => document.querySelector('#panel tr.team[data-side="l"] .kicks')?.textContent === String(n),
    last.reduce((n, p) => n + p.kicks, 0), { timeout: 5000 });
  assert.match(await page.locator('#legend').innerText(), /^The game so far, to cycle 6\d\d\d:/);
  await page.keyboard.press('Home');
  assert.equal((await shown()).frame, 0);
  assert.equal((await shown()).frames, s.frames);
  await page.waitForSelector('#record', { timeout: 30000 });
  const recorded = await page.evaluate(async () => (await fetch(document.getElementById('record').href)).text());
  assert.match(recorded, /<script type="application\/json" id="game">/);
  assert.equal(await ended, 0, out);
  assert.deepEqual(errors, []);
});

// The official server's recorded monitor stream, replayed from a fake server that
// answers from a port of its own, with markup in a team name and a message.
test('the official server\'s stream is drawn, and what it sends is shown as text', async () => {
  const lines = gunzipSync(readFileSync(join(ROOT, 'tests', 'fixtures', 'server-logs', 'monitor-v5-150-cycles.txt.gz')))
    .toString('latin1').split('\n').filter(l => l && !l.startsWith('#'))
    .map(l => l.replace(/\(tm tovi null /, '(tm <b>x</b> null '));
  lines.splice(lines.findIndex(l => l.startsWith('(show 1 ')), 0, '(msg 0 1 "<img src=x onerror=window.hacked=1>")');
  const main = dgram.createSocket('udp4'), own = dgram.createSocket('udp4');
  await new Promise(r => main.bind(0, '127.0.0.1', r));
  await new Promise(r => own.bind(0, '127.0.0.1', r));
  let greeted = false;   // the stream once: the view greets again when it ends
  main.on('message', async (msg, from) => {
    if (greeted || !msg.toString('latin1').startsWith('(dispinit version 5)')) return;
    greeted = true;
    for (const l of lines) {
      own.send(Buffer.from(l + '\0', 'latin1'), from.port, from.address);
      await new Promise(r => setTimeout(r, 2));
    }
  });
  const view = spawn('/usr/bin/python3', [join(ROOT, 'tovi-view'), '--live', '127.0.0.1:' + main.address().port],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const address = await new Promise(r => view.stdout.once('data', d => r(d.toString().trim())));
    const p = await browser.newPage({ viewport: { width: 1200, height: 1000 } });
    p.on('pageerror', e => errors.push(e.message));
    await p.goto(address);
    await p.waitForFunction(() => tovi.live.state === 'stopped', null, { timeout: 20000 });
    assert.equal(await p.evaluate(() => tovi.frames), lines.filter(l => l.startsWith('(show ')).length);
    assert.equal(await p.locator('#team-l').textContent(), '<b>x</b>');
    assert.equal(await p.locator('#message').textContent(), 'server: <img src=x onerror=window.hacked=1>');
    assert.equal(await p.evaluate(() => document.querySelectorAll('#bar b, img').length + (window.hacked || 0)), 0);
    // The last frame: the ball lying for the free kick, and player left 2 beside it.
    assert.equal(await p.locator('#cycle').textContent(), 'cycle 150');
    const colours = await p.evaluate(() => tovi.colours);
    assert.deepEqual((await pixels(p, [[40.6867, -19.9929]]))[0], rgb(colours.ball));
    assert.ok(await discColour(p, { x: 41.3975, y: -29.4162 }, rgb(colours.l)) >= 5);
    await p.close();
  } finally {
    view.kill('SIGTERM');
    main.close();
    own.close();
  }
});

// A flood of frames, more than the view keeps of a game: a page that comes after
// older ones were dropped starts at the first frame kept and says so.
test('a page that comes after a flood starts at the first frame the view kept', async () => {
  const lines = gunzipSync(readFileSync(join(ROOT, 'tests', 'fixtures', 'server-logs', 'monitor-v5-150-cycles.txt.gz')))
    .toString('latin1').split('\n').filter(l => l && !l.startsWith('#'));
  const last = lines.filter(l => l.startsWith('(show ')).pop().replace(/^\(show 150 /, '');
  const main = dgram.createSocket('udp4'), own = dgram.createSocket('udp4');
  await new Promise(r => main.bind(0, '127.0.0.1', r));
  await new Promise(r => own.bind(0, '127.0.0.1', r));
  const greeted = new Promise(r => main.once('message', (msg, from) => r(from)));
  const view = spawn('/usr/bin/python3', [join(ROOT, 'tovi-view'), '--live', '127.0.0.1:' + main.address().port],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const address = await new Promise(r => view.stdout.once('data', d => r(d.toString().trim())));
    const to = await greeted;
    own.send(Buffer.from(lines[0] + '\0', 'latin1'), to.port, to.address);
    // Sent until the view has taken 13000 frames (it keeps the newest 12000, dropping 1000 at
    // a time), as its own stream counts them: a datagram the view had no room for is lost.
    const stream = await fetch(address + 'events');
    const reader = stream.body.getReader();
    let taken = 0, n = 0, tail = '';
    while (taken < 13000) {
      for (let k = 0; k < 100; k++) own.send(Buffer.from(`(show ${++n} ${last}\0`, 'latin1'), to.port, to.address);
      await new Promise(r => setTimeout(r, 20));
      for (;;) {
        const got = await Promise.race([reader.read(), new Promise(r => setTimeout(() => r(null), 5))]);
        if (!got || got.done) break;
        tail = (tail + new TextDecoder().decode(got.value)).slice(-4000);
        const ids = [...tail.matchAll(/^id: [^:]+:(\d+)$/gm)];
        if (ids.length) taken = +ids[ids.length - 1][1] + 1;
      }
    }
    reader.cancel();
    const p = await browser.newPage({ viewport: { width: 1200, height: 1000 } });
    p.on('pageerror', e => errors.push(e.message));
    await p.goto(address);
    await p.waitForFunction(() => tovi.live.state === 'stopped', null, { timeout: 30000 });
    const frames = await p.evaluate(() => tovi.frames);
    assert.ok(frames >= 12000 && frames < 13000, `${frames} frames`);
    assert.match(await p.locator('#notes').innerText(), /keeps the newest 12000 frames of a game: the first \d+ of this one/);
    const cycle = async () => +(await p.locator('#cycle').textContent()).replace('cycle ', '');
    await p.keyboard.press('Home');
    const first = await cycle();
    await p.keyboard.press('End');
    assert.ok(first > 1000 && await cycle() - first >= 11999, `cycles ${first} to ${await cycle()}`);
    assert.deepEqual(errors, []);
    await p.close();
  } finally {
    view.kill('SIGTERM');
    main.close();
    own.close();
  }
});
