#!/usr/bin/python3
"""Peak memory and wall time of tovi-view and tovi-stats on a whole official
game and on a long log of 70,000 frames (the whole game's show lines again and
again, their times counted on), one run each; prints a table.
Usage: bench/gamelog/memory.py [FRAMES]   (default 70000)"""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs', 'full-game-6000.rcg.gz')
SHOW_TIME = re.compile(r'^\(show (-?\d+) ')


def long_log(path, frames):
    """A valid log of `frames` show lines: the game's head, then its show lines
    repeated, each repetition's times counted on from the last."""
    with gzip.open(GAME, 'rt', encoding='latin-1') as f:
        lines = f.read().splitlines()
    head = [l for l in lines if not l.startswith('(show') and not l.startswith('(playmode')
            and not l.startswith('(team') and not l.startswith('(msg')][:4]
    shows = [l for l in lines if l.startswith('(show')]
    with gzip.open(path, 'wt', encoding='latin-1', compresslevel=6) as out:
        out.write('\n'.join(head) + '\n')
        out.write('(playmode 0 play_on)\n(team 0 tovi tovi2 0 0)\n')
        written, offset = 0, 0
        while written < frames:
            for line in shows:
                if written == frames:
                    break
                t = int(SHOW_TIME.match(line).group(1))
                out.write(SHOW_TIME.sub(f'(show {t + offset} ', line, count=1) + '\n')
                written += 1
            offset += int(SHOW_TIME.match(shows[-1]).group(1)) + 1
    return written


def measure(command):
    start = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{command[1]} failed: {err.decode("latin-1")}')
    return time.monotonic() - start, usage.ru_maxrss / 1024


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 70000
    with tempfile.TemporaryDirectory(prefix='gamelog-memory.') as d:
        big = os.path.join(d, f'long-{frames}.rcg.gz')
        n = long_log(big, frames)
        logs = [(os.path.basename(GAME), GAME, 6159), (f'{n} frames ({os.path.getsize(big) / 2**20:.1f} MB gzip)', big, n)]
        print(f'{"log":<32} {"command":<10} {"wall s":>7} {"peak MB":>8}')
        for name, path, _ in logs:
            for tool, extra in (('tovi-view', ['-o', os.path.join(d, 'page.html')]), ('tovi-stats', [])):
                wall, peak = measure(['/usr/bin/python3', os.path.join(ROOT, tool), path, *extra])
                print(f'{name:<32} {tool:<10} {wall:7.1f} {peak:8.0f}')
            page = os.path.join(d, 'page.html')
            print(f'{"":<32} {"(page":<10} {os.path.getsize(page) / 2**20:7.1f} MB)')


if __name__ == '__main__':
    main()
