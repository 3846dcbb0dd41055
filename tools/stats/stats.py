"""Figures of a game from its game log alone, per 1000 cycles of play_on, one
column per log (or a CSV row per log), and the comparison of games with a reference game."""

import argparse
import csv
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamelog import rcg  # noqa: E402

DESCRIPTION = '''\
Prints the figures of each game from its game log, one column per log, per 1000
cycles of play_on: the share of cycles in play_on, successful kicks (from the kick
counters), goals, restarts by kind, the ball's speed just after a kick (that
left the ball in play) and on average in play, distance run, dashes and turns carried out per player (in
play_on), catches and stamina at the end. The count behind a rate is shown in
brackets.'''

TOLERANCE = 0.25
MIN_COUNT = 10

# Play modes that are not restarts.
NOT_RESTARTS = ('play_on', 'before_kick_off', 'time_over', 'goal', 'half_time', 'time_up',
                'time_up_without_a_team')


def kind(mode):
    """A play mode without its side: kick_in_r -> kick_in."""
    return mode[:-2] if mode.endswith(('_l', '_r')) else mode


def _counts(frame, name):
    return {(p.side, p.unum): p.counts[name] for p in frame.players if p.active}


def figures(game):
    """The figures of one game: a list of (name, value, count), count being the
    number of events a rate is made of (None for levels such as a speed)."""
    play_on = 0
    cycles = 0
    kicks = 0
    goals = 0
    catches = 0
    restarts = {}
    kick_speeds = []
    play_speeds = []
    run = dashes = turns = 0.0
    prev = None
    players = set()
    for frame in game.frames:
        if prev is None:  # a log may open in the first restart
            if kind(frame.mode) not in NOT_RESTARTS:
                restarts[kind(frame.mode)] = 1
            prev = frame
            continue
        now = {(p.side, p.unum): p for p in frame.players if p.active}
        was = {(p.side, p.unum): p for p in prev.players if p.active}
        players.update(now)
        kicked = 0
        for key, p in now.items():
            q = was.get(key)
            if q is None:
                continue
            kicked += max(0, p.counts['kick'] - q.counts['kick'])
            catches += max(0, p.counts['catch'] - q.counts['catch'])
        kicks += kicked
        if kicked and frame.mode == 'play_on':  # not a kick that sent the ball out at once
            kick_speeds.append(math.hypot(frame.ball[2], frame.ball[3]))
        if frame.score != prev.score:
            goals += sum(frame.score) - sum(prev.score)
        if frame.mode != prev.mode and kind(frame.mode) not in NOT_RESTARTS:
            restarts[kind(frame.mode)] = restarts.get(kind(frame.mode), 0) + 1
        if (frame.mode == 'play_on' and prev.mode != 'play_on' and kind(prev.mode) not in NOT_RESTARTS
                and not kicked):
            restarts['drop_ball'] = restarts.get('drop_ball', 0) + 1
        if frame.time != prev.time:
            cycles += 1
            if frame.mode == 'play_on':
                play_on += 1
                play_speeds.append(math.hypot(frame.ball[2], frame.ball[3]))
                for key, p in now.items():
                    q = was.get(key)
                    if q is None or p.counts['move'] != q.counts['move']:
                        continue
                    run += math.hypot(p.x - q.x, p.y - q.y)
                    dashes += p.counts['dash'] - q.counts['dash']
                    turns += p.counts['turn'] - q.counts['turn']
        prev = frame
    n = max(1, len(players))
    per = 1000.0 / play_on if play_on else 0.0
    last = [p for p in game.frames[-1].players if p.active] if game.frames else []
    out = [
        ('cycles', cycles, None),
        ('play_on share', play_on / cycles if cycles else 0.0, play_on),
        ('kicks', kicks * per, kicks),
        ('goals', goals * per, goals),
    ]
    for name in sorted(restarts):
        out.append((name, restarts[name] * per, restarts[name]))
    out += [
        ('catches', catches * per, catches),
        ('ball speed after kick', sum(kick_speeds) / len(kick_speeds) if kick_speeds else 0.0, None),
        ('ball speed in play', sum(play_speeds) / len(play_speeds) if play_speeds else 0.0, None),
        ('distance per player', run / n * per, None),
        ('dashes per player', dashes / n * per, None),
        ('turns per player', turns / n * per, None),
        ('stamina at end', sum(p.stamina for p in last) / len(last) if last else 0.0, None),
    ]
    return out


def compare(reference, game):
    """Each figure of `reference` beside `game`'s: (name, ref, value, verdict), the
    verdict 'ok', 'off' (more than the tolerance apart) or 'rare' (the reference
    shows it MIN_COUNT times or fewer, too few to compare)."""
    mine = {name: value for name, value, _ in game}
    rows = []
    names = [name for name, _, _ in reference] + [n for n, _, _ in game if n not in dict((r[0], 0) for r in reference)]
    ref = {name: (value, count) for name, value, count in reference}
    for name in names:
        if name == 'cycles':
            continue
        value, count = ref.get(name, (0.0, 0))
        other = mine.get(name, 0.0)
        if count is not None and count <= MIN_COUNT:
            verdict = 'rare'
        else:
            verdict = 'ok' if abs(other - value) <= TOLERANCE * abs(value) else 'off'
        rows.append((name, value, other, verdict))
    return rows


def _cell(value, count):
    text = f'{value:.3f}' if isinstance(value, float) else str(value)
    return f'{text} ({count})' if count is not None else text


def _table(header, rows):
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    return '\n'.join('  '.join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
                     for r in [header] + rows)


def main(argv):
    p = argparse.ArgumentParser(prog='tovi-stats', usage='tovi-stats GAME.rcg[.gz]... [--csv] [--against REFERENCE.rcg[.gz]]',
                                description=DESCRIPTION, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('paths', nargs='+', metavar='GAME.rcg[.gz]', help='a game log of the official server or the practice server')
    p.add_argument('--csv', action='store_true', help='one row per log instead, with a column per figure and per count')
    p.add_argument('--against', metavar='R', help="also compare each game with the game R: a figure that R shows more "
                   "than 10 times must come within 25 %% of R's; exit status 1 if one does not")
    a = p.parse_args(argv)
    paths, as_csv, against = a.paths, a.csv, a.against
    try:
        games = []
        for path in paths:
            game = rcg.read(path)
            if game.truncated:
                sys.stderr.write(f'tovi-stats: {path}: {game.truncated}\n')
            games.append(figures(game))
        reference = figures(rcg.read(against)) if against else None
    except (OSError, rcg.GameLogError) as e:
        sys.stderr.write(f'tovi-stats: {e}\n')
        return 1
    names = []
    for figs in games:
        names += [n for n, _, _ in figs if n not in names]
    if as_csv:
        w = csv.writer(sys.stdout, lineterminator='\n')
        w.writerow(['log'] + [c for n in names for c in (n, n + ' n')])
        for path, figs in zip(paths, games):
            d = {n: (v, c) for n, v, c in figs}
            row = [path]
            for n in names:
                v, c = d.get(n, (0.0, 0))
                row += [f'{v:.6g}', '' if c is None else c]
            w.writerow(row)
    else:
        rows = []
        for n in names:
            cells = []
            for figs in games:
                d = {k: (v, c) for k, v, c in figs}
                cells.append(_cell(*d.get(n, (0.0, 0))))
            rows.append([n] + cells)
        print(_table(['figure'] + [os.path.basename(p) for p in paths], rows))
    if reference is None:
        return 0
    failed = False
    for path, figs in zip(paths, games):
        rows = []
        for name, ref, value, verdict in compare(reference, figs):
            failed |= verdict == 'off'
            rows.append([name, f'{ref:.3f}', f'{value:.3f}',
                         f'{(value - ref) / ref * 100:+.0f} %' if ref else '', verdict])
        print(f'\n{os.path.basename(path)} against {os.path.basename(against)}:')
        print(_table(['figure', 'reference', 'this game', 'apart', 'verdict'], rows))
    return 1 if failed else 0
