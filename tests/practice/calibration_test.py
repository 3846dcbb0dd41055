#!/usr/bin/python3
"""A whole practice game of the team (fresh zero weights, nobody on the right, the
practice server's default options), held against the official server's recorded
game: every figure that the official game shows more than 10 times must come
within 25 % of it, but for those known to come apart (KNOWN_APART). Takes a
little over 10 minutes of real time.

Usage: calibration_test.py BIN_DIR   (the directory of Tovi, Tovig and practice-server).
CALIBRATION_KEEP=1 keeps the game directory."""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from gamelog import rcg  # noqa: E402
from stats import stats  # noqa: E402

REFERENCE = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs', 'full-game-6000.rcg.gz')

# Figures known to come apart from the official game, shown but not judged.
# Kick-ins come about 1.6 times as often in practice games (14 to 31 against
# the official game's 16; within 25 % in 2 of 11 games), nearly all the ball
# kicked straight back over the touchline after a kick-in's drop ball, and
# each restart stops play for 100 cycles, which moves the drop balls (3 of 11)
# and may move the play_on share and the kicks per 1000 cycles (10 of 11 each).
# The ball's speed in play follows the same scenes (8 of 11), the one after a
# kick held in all 11 but not in earlier runs. The table in docs/practice-server.md has them.
KNOWN_APART = {'kick_in', 'drop_ball', 'play_on share', 'kicks', 'ball speed after kick', 'ball speed in play'}


def free_port():
    """A UDP port nobody on this machine has bound."""
    bound = set()
    for table in ('/proc/net/udp', '/proc/net/udp6'):
        try:
            with open(table) as f:
                bound |= {int(line.split()[1].split(':')[1], 16) for line in list(f)[1:]}
        except OSError:
            pass
    while True:
        port = random.randrange(20000, 50000)
        if port not in bound:
            return port


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    bin_dir = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix='calibration.')
    team = os.path.join(work, 'team')
    ok = False
    try:
        cmd = [os.path.join(ROOT, 'tovi-team'), '--practice', '--bin', bin_dir, '--port', str(free_port()),
               '--dir', team]
        print(' '.join(cmd), flush=True)
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
        print(done.stdout[-2000:])
        if done.returncode != 0:
            print(f'FAIL the game: tovi-team exit status {done.returncode}')
            return 1
        with open(os.path.join(team, 'summary.json')) as f:
            game_log = json.load(f).get('game_log')
        if not game_log or not os.path.exists(game_log):
            print(f'FAIL the game: no game log in {team}/summary.json')
            return 1
        game = stats.figures(rcg.read(game_log))
        reference = stats.figures(rcg.read(REFERENCE))
        cycles = dict((n, v) for n, v, _ in game)['cycles']
        if cycles < 5990:
            print(f'FAIL the game: {cycles} cycles in its log, a whole game expected')
            return 1
        rows = stats.compare(reference, game)
        width = max(len(r[0]) for r in rows)
        for name, ref, value, verdict in rows:
            if verdict == 'off' and name in KNOWN_APART:
                verdict = 'off (known, not judged)'
            print(f'{name:<{width}}  official {ref:10.3f}  practice {value:10.3f}  {verdict}')
        off = [r[0] for r in rows if r[3] == 'off' and r[0] not in KNOWN_APART]
        if off:
            print('FAIL more than 25 % from the official game: ' + ', '.join(off))
            return 1
        print('ok   every judged figure within 25 % of the official game')
        ok = True
        return 0
    finally:
        if ok and not os.environ.get('CALIBRATION_KEEP'):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f'game directory kept in {work}')


if __name__ == '__main__':
    sys.exit(main())
