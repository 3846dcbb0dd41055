#!/usr/bin/python3
"""Three whole practice games of the team side by side (fresh zero weights, nobody
on the right, the practice server's default options), judged against the spread
of seven whole official games of the same team: the median of the three games on
every figure that each official game shows more than 10 times must lie within
their range widened by 10 %, but for those listed in KNOWN_APART with the reason.
One game is one draw, and a single practice game strays outside on some figure in
about one game of five (a learnt scene, such as a ball kicked over its own goal
line again and again); the median of three judges the server, not the draw.
The median of three still strays now and then (kick_in in about one run of
five): then three more games are played and the median of all six is judged,
which a real change of the server's play still fails.
Played at SPEED times real time (cycles of 20 ms, about two and a half minutes;
the rules count in cycles).

Usage: calibration_test.py BIN_DIR [--lockstep N]   (BIN_DIR: the directory of Tovi, Tovig and
practice-server). --lockstep N plays N games on the practice server's lockstep clock instead, as
fast as the machine allows, game n from the noise seed n (on that clock one seed is one game).
CALIBRATION_KEEP=1 keeps the game directory."""

import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from stats import figures  # noqa: E402

LOGS = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs')
REFERENCES = [os.path.join(LOGS, 'full-game-6000.rcg.gz'), os.path.join(LOGS, 'official-games')]
MARGIN = 0.10
SPEED = '5'
GAMES = 3

# Figures shown but not judged, each with the reason.
KNOWN_APART = {
    'ball speed in play': 'the ball lies still in 62-75 % of the cycles of play of practice games against 59-71 % '
                          'of official ones, while its speed when it moves is alike (0.67-0.85 against 0.75-0.83); '
                          'below the widened range in 2 of 10 practice games, at its edge in 2 more; the scene '
                          'that holds it still is not found yet',
}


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


def free_pair():
    """A free port whose next one (the lockstep clock's) is free too."""
    while True:
        port = free_port()
        if free_port_is(port + 1):
            return port


def free_port_is(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(('', port))
            return True
        except OSError:
            return False


def play(bin_dir, work, n, lockstep):
    """Starts game n in its own directory; returns (directory, process)."""
    team = os.path.join(work, f'team{n}')
    clock = ['--lockstep', '--server-arg', '--seed', '--server-arg', str(n)] if lockstep else ['--speed', SPEED]
    cmd = [os.path.join(ROOT, 'tovi-team'), '--practice', '--bin', bin_dir,
           '--port', str(free_pair() if lockstep else free_port()), '--dir', team] + clock
    print(' '.join(cmd), flush=True)
    out = open(os.path.join(work, f'team{n}.out'), 'w')
    return team, out, subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, text=True)


def finish(team, out, proc):
    """The figures of a game once it has ended, or the reason it is no use."""
    try:
        status = proc.wait(timeout=600)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = 'killed after 600 s'
    out.close()
    with open(out.name) as f:
        print(f.read()[-1500:])
    if status != 0:
        return None, f'tovi-team exit status {status}'
    with open(os.path.join(team, 'summary.json')) as f:
        game_log = json.load(f).get('game_log')
    if not game_log or not os.path.exists(game_log):
        return None, f'no game log in {team}/summary.json'
    game, _ = figures.log_figures(game_log)
    cycles = dict((n, v) for n, v, _ in game)['cycles']
    if cycles < 5990:
        return None, f'{cycles} cycles in {game_log}, a whole game expected'
    return game, None


def median_game(games):
    """One figure list holding each figure's median over the games (0 where a game lacks it)."""
    names = []
    for game in games:
        names += [n for n, _, _ in game if n not in names]
    out = []
    for name in names:
        values = sorted(dict((n, v) for n, v, _ in game).get(name, 0.0) for game in games)
        middle = len(values) // 2
        out.append((name, values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2, None))
    return out


def judge(games):
    """Prints each figure against the official spread; returns (the figures off, the official games)."""
    references = [figures.log_figures(path)[0] for path in figures.reference_logs(REFERENCES)]
    rows = figures.judge(figures.spread(references), median_game(games), MARGIN)
    each = [dict((n, v) for n, v, _ in game) for game in games]
    width = max(len(r[0]) for r in rows)
    off = []
    for name, lo, hi, value, verdict in rows:
        if verdict == 'off' and name in KNOWN_APART:
            verdict = f'off, not judged: {KNOWN_APART[name]}'
        elif verdict == 'off':
            off.append(name)
        games_text = ' '.join(f'{g.get(name, 0.0):9.3f}' for g in each)
        print(f'{name:<{width}}  official {lo:9.3f} to {hi:9.3f}  practice {games_text}  median {value:9.3f}  '
              f'{verdict}')
    return off, len(references)


def main():
    lockstep = len(sys.argv) == 4 and sys.argv[2] == '--lockstep' and sys.argv[3].isdigit() and int(sys.argv[3]) > 0
    if len(sys.argv) != 2 and not lockstep:
        sys.stderr.write(__doc__)
        return 2
    bin_dir = os.path.abspath(sys.argv[1])
    count = int(sys.argv[3]) if lockstep else GAMES
    work = tempfile.mkdtemp(prefix='calibration.')
    ok = False
    running = []
    try:
        games = []
        rounds = 1 if lockstep else 2  # a wall-clock game is a draw: a second round when the first strays
        for round_ in range(rounds):
            first = len(games) + 1
            started = [play(bin_dir, work, n, lockstep) for n in range(first, first + count)]
            running += started
            for n, game in enumerate(started, first):
                figs, why = finish(*game)
                if why:
                    print(f'FAIL game {n}: {why}')
                    return 1
                games.append(figs)
            off, references = judge(games)
            if not off:
                break
            if round_ + 1 < rounds:
                print(f'the median of {len(games)} games strays on {", ".join(off)}: {count} more games')
        if off:
            print(f'FAIL the median of {len(games)} games outside the official range widened by {MARGIN:.0%}: '
                  + ', '.join(off))
            return 1
        print(f'ok   every judged figure\'s median over {len(games)} games inside the range of {references} '
              f'official games widened by {MARGIN:.0%}')
        ok = True
        return 0
    finally:
        for _, _, proc in running:  # a game left behind by a failure ends with its team
            if proc.poll() is None:
                proc.terminate()
                proc.wait()
        if ok and not os.environ.get('CALIBRATION_KEEP'):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f'game directories kept in {work}')


if __name__ == '__main__':
    sys.exit(main())
