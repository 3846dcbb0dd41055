// Starts Debian's chromium, headless, through playwright-core (never a browser
// download): $TOVI_CHROMIUM, else chromium on PATH, else /usr/bin/chromium; and
// a free UDP port for a game played beside it.
import { spawnSync } from 'node:child_process';
import dgram from 'node:dgram';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  throw new Error('playwright-core is missing: scripts/bootstrap installs it (npm ci in tests/browser)');
}

export function launch() {
  const found = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).stdout.trim();
  return chromium.launch({
    executablePath: process.env.TOVI_CHROMIUM || found || '/usr/bin/chromium',
    // The sandbox cannot start as root; anyone else keeps it.
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
}

// A UDP port nobody on this machine has bound.
export async function freePort() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 30000);
    const s = dgram.createSocket('udp4');
    const ok = await new Promise(done => { s.once('error', () => done(false)); s.bind(port, () => done(true)); });
    s.close();
    if (ok) return port;
  }
}
