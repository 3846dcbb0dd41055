// Figures of the live view beside a practice game of the whole team: frames per
// second each browser takes in and draws, the delay from the bridge's receipt of a
// frame to its drawing (median, p99), the bridge's CPU per game, and the game's
// missed slots and the server's step lateness with no browser and with K browsers.
// Usage: node tests/browser/live-figures.mjs [CYCLES] [K] [--speed X] [--pairs P]
//   (BIN: $TOVI_BIN, else build/release; the game: the last CYCLES cycles, default 600;
//   P pairs of games, without and with the browsers in turn, default 1)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, freePort } from './browser.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const args = process.argv.slice(2);
const speedAt = args.indexOf('--speed');
const speed = speedAt >= 0 ? args.splice(speedAt, 2)[1] : null;
const pairsAt = args.indexOf('--pairs');
const PAIRS = pairsAt >= 0 ? parseInt(args.splice(pairsAt, 2)[1], 10) : 1;
const CYCLES = parseInt(args[0] || '600', 10);
const K = parseInt(args[1] || '8', 10);
const BIN = process.env.TOVI_BIN || join(ROOT, 'build', 'release');
const TICK = 100 / (speed ? parseFloat(speed) : 1);   // ms per cycle

const quantile = (a, q) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN; };
const f1 = v => Number.isFinite(v) ? v.toFixed(1) : '-';

const threads = pid => parseInt(/Threads:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1], 10);

// The CPU of the browser: every chromium process below this script, in seconds.
function browserSeconds() {
  const procs = readdirSync('/proc').filter(d => /^\d+$/.test(d)).map(d => {
    try {
      const text = readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = text.split(') ')[1].split(' ');
      return { pid: +d, ppid: +f[1], name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), cpu: (+f[11] + +f[12]) / 100 };
    } catch (e) { return null; }
  }).filter(Boolean);
  const mine = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!mine.has(p.pid) && mine.has(p.ppid)) { mine.add(p.pid); grew = true; }
  }
  return procs.filter(p => mine.has(p.pid) && /chrom/.test(p.name)).reduce((n, p) => n + p.cpu, 0);
}

function cpuSeconds(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (parseInt(f[11], 10) + parseInt(f[12], 10)) / 100;   // utime + stime, in clock ticks of 10 ms
}

// One game with `browsers` pages open on its live view.
async function game(browser, browsers) {
  const dir = mkdtempSync(join(tmpdir(), 'tovi-live-figures-'));
  const run = join(dir, 'run');
  const env = { ...process.env };
  delete env.TOVI_TEAM;
  const p = spawn('/usr/bin/python3', [join(ROOT, 'tovi-team'), '--practice', '--watch', '--start-cycle',
    String(6000 - CYCLES), ...(speed ? ['--speed', speed] : []), '--port', String(await freePort()), '--dir', run,
    '--bin', BIN, '--server-arg', '--steps', '--server-arg', join(dir, 'steps')], { stdio: ['ignore', 'pipe', 'inherit'], env });
  let out = '';
  p.stdout.on('data', d => { out += d.toString('latin1'); });
  const ended = new Promise(done => p.on('exit', done));
  while (!/live view: (http\S+)/.test(out)) await new Promise(r => setTimeout(r, 50));
  const url = /live view: (http\S+)/.exec(out)[1];
  const pages = [];
  for (let k = 0; k < browsers; k++) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 1000 } });
    const page = await context.newPage();
    await page.goto(url);
    pages.push(page);
  }
  const pid = parseInt(readFileSync(join(run, 'live-view.pid'), 'utf8'), 10);
  // Frames per second over the game's play, in each page.
  await Promise.all(pages.map(page => page.waitForFunction(() => tovi.live && tovi.live.state === 'live', null, { timeout: 60000 })));
  const browserCpu0 = browserSeconds();
  const first = await Promise.all(pages.map(page => page.evaluate(() =>
    [tovi.live.received, tovi.live.drawn, tovi.live.delays.length, tovi.live.lastFrame])));
  const code = await ended;
  const browserCpu = browserSeconds() - browserCpu0;
  // Counted from the first frame seen live to the last frame of the game, in each page.
  const figures = await Promise.all(pages.map((page, k) => page.evaluate(([r0, d0, n0, t0]) =>
    ({ received: tovi.live.received - r0, drawn: tovi.live.drawn - d0, delays: tovi.live.delays.slice(n0),
       seconds: (tovi.live.lastFrame - t0) / 1000 }), first[k])));
  const cpu = existsSync(`/proc/${pid}`) ? cpuSeconds(pid) : NaN;
  // Browsers that go away: the bridge's threads, with the pages open and after they closed.
  const open = threads(pid);
  for (const page of pages) await page.context().close();
  const t1 = Date.now();
  while (threads(pid) > open - browsers && Date.now() - t1 < 30000) await new Promise(r => setTimeout(r, 100));
  const gone = { open, after: threads(pid), seconds: (Date.now() - t1) / 1000 };
  process.kill(pid, 'SIGTERM');
  const summary = JSON.parse(readFileSync(join(run, 'summary.json'), 'utf8'));
  const late = readFileSync(join(dir, 'steps'), 'utf8').trim().split('\n').map(l => +l.split(' ')[1] / 1000);
  rmSync(dir, { recursive: true, force: true });
  return { code, figures, cpu, gone, browserCpu, missed: summary.teams.reduce((n, t) => n + t.missed_slots, 0),
    cycles: summary.cycles, late };
}

const browser = await launch();
console.log(`practice game of the last ${CYCLES} cycles, 11 agents, ${speed ? `--speed ${speed}` : 'real time'} (${TICK} ms a cycle); programs from ${BIN}`);
const spread = { 0: [], [K]: [] };
for (const n of Array.from({ length: PAIRS }, () => [0, K]).flat()) {
  const g = await game(browser, n);
  spread[n].push(g);
  const delays = g.figures.flatMap(f => f.delays);
  console.log(`\n${n} browsers: launcher status ${g.code}, game to cycle ${g.cycles}, missed slots ${g.missed}`);
  console.log(`  server step lateness (ms): median ${f1(quantile(g.late, 0.5))}, p99 ${f1(quantile(g.late, 0.99))}, max ${f1(Math.max(...g.late))} over ${g.late.length} steps`);
  console.log(`  bridge CPU: ${g.cpu.toFixed(2)} s for the game (${(g.cpu / CYCLES * 6000).toFixed(1)} s per 6000 cycles)`);
  if (n === 0) continue;
  console.log(`  frames per second taken in, per browser: ${g.figures.map(f => f1(f.received / f.seconds)).join(' ')} (the server sends ${f1(1000 / TICK)})`);
  console.log(`  frames per second drawn, per browser:    ${g.figures.map(f => f1(f.drawn / f.seconds)).join(' ')}`);
  console.log(`  the browser's CPU (all its processes) over the game: ${g.browserCpu.toFixed(1)} s`);
  console.log(`  bridge threads: ${g.gone.open} with the pages open, ${g.gone.after} ${f1(g.gone.seconds)} s after they closed (the game over: noticed at the next keepalive)`);
  console.log(`  delay from the bridge's receipt to the drawing (ms), all browsers: median ${f1(quantile(delays, 0.5))}, p99 ${f1(quantile(delays, 0.99))}, max ${f1(Math.max(...delays))} over ${delays.length} drawings`);
}
if (PAIRS > 1) {
  const range = (gs, f) => { const v = gs.map(f); return `${f1(Math.min(...v))}-${f1(Math.max(...v))}`; };
  console.log(`\nover ${PAIRS} games each, lowest-highest:`);
  for (const n of [0, K])
    console.log(`  ${n} browsers: missed slots ${range(spread[n], g => g.missed)}, step p99 ${range(spread[n], g => quantile(g.late, 0.99))} ms, ` +
      `step max ${range(spread[n], g => Math.max(...g.late))} ms, bridge CPU per 6000 cycles ${range(spread[n], g => g.cpu / CYCLES * 6000)} s`);
}
await browser.close();
