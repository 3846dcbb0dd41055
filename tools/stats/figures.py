"""Figures of a game from its game log alone, per 1000 cycles of play_on, one
column per log (or a CSV row per log), and games judged against the spread of reference games."""

import argparse
import csv
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamelog import rcg  # noqa: E402

DESCRIPTION = '''Prints the figures of each game from its game log, one column per log, per 1000
cycles of play_on: the share of cycles in play_on, successful kicks (from the kick
counters), goals, restarts by kind (a drop ball: a restart that comes into play
with no kick of its side, but for a goal kick kicked before, which is in play
once the ball has left the penalty area), the ball's speed just after a kick
(that left the ball in play) and on average in play, distance run, dashes and
turns carried out per player (in play_on), catches and stamina at the end. The count
behind a rate is shown in brackets.

With --against, each game is also judged against the spread of the reference
games: a figure must lie within their range (lowest to highest) widened by the
margin, from lowest x (1 - margin) to highest x (1 + margin). A rate that some
reference game shows 10 times or fewer is too rare to judge ("rare"); levels
such as a speed are always judged. The exit status is 1 if a judged figure of
a game lies outside.'''

MARGIN = 0.10
MIN_COUNT = 10

# Play modes that are not restarts.
NOT_RESTARTS = ('play_on', 'before_kick_off', 'time_over', 'goal', 'half_time', 'time_up',
                'time_up_without_a_team')


def kind(mode):
    """A play mode without its side: kick_in_r -> kick_in."""
    return mode[:-2] if mode.endswith(('_l', '_r')) else mode


def _counts(frame, name):
    return {(p.side, p.unum): p.counts[name] for p in frame.players if p.active}


def figures(game, frames=None):
    """The figures of one game, from its frames (`game.frames`, or the
    iterable given, read once): a list of (name, value, count), count being
    the number of events a rate is made of (None for levels such as a speed)."""
    play_on = 0
    cycles = 0
    kicks = 0
    goals = 0
    catches = 0
    restarts = {}
    kick_speed = play_speed = 0.0  # sums, over `kicked` and `play_on` cycles
    kicked_in_play = 0
    run = dashes = turns = 0.0
    prev = None
    restart_kicked = False  # the restart under way was kicked, though not yet in play
    players = set()
    for frame in game.frames if frames is None else frames:
        if prev is None:  # a log may open in the first restart
            if kind(frame.mode) not in NOT_RESTARTS:
                restarts[kind(frame.mode)] = 1
            prev = frame
            continue
        now = {(p.side, p.unum): p for p in frame.players if p.active}
        was = {(p.side, p.unum): p for p in prev.players if p.active}
        players.update(now)
        kicked = 0
        takers = False  # a kick by the side whose restart it is
        for key, p in now.items():
            q = was.get(key)
            if q is None:
                continue
            kicked += max(0, p.counts['kick'] - q.counts['kick'])
            takers |= p.counts['kick'] > q.counts['kick'] and frame.mode.endswith('_' + p.side)
            catches += max(0, p.counts['catch'] - q.counts['catch'])
        kicks += kicked
        if kicked and frame.mode == 'play_on':  # not a kick that sent the ball out at once
            kick_speed += math.hypot(frame.ball[2], frame.ball[3])
            kicked_in_play += 1
        if frame.score != prev.score:
            goals += sum(frame.score) - sum(prev.score)
        if frame.mode != prev.mode and kind(frame.mode) not in NOT_RESTARTS:
            restarts[kind(frame.mode)] = restarts.get(kind(frame.mode), 0) + 1
        # A restart that turns into play without a kick is a drop ball, but for a
        # goal kick kicked before: that is in play once the ball has left the penalty area.
        if (frame.mode == 'play_on' and prev.mode != 'play_on' and kind(prev.mode) not in NOT_RESTARTS
                and not kicked and not restart_kicked):
            restarts['drop_ball'] = restarts.get('drop_ball', 0) + 1
        if frame.mode != prev.mode:
            restart_kicked = False
        restart_kicked |= takers
        if frame.time != prev.time:
            cycles += 1
            if frame.mode == 'play_on':
                play_on += 1
                play_speed += math.hypot(frame.ball[2], frame.ball[3])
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
    last = [p for p in prev.players if p.active] if prev is not None else []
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
        ('ball speed after kick', kick_speed / kicked_in_play if kicked_in_play else 0.0, None),
        ('ball speed in play', play_speed / play_on if play_on else 0.0, None),
        ('distance per player', run / n * per, None),
        ('dashes per player', dashes / n * per, None),
        ('turns per player', turns / n * per, None),
        ('stamina at end', sum(p.stamina for p in last) / len(last) if last else 0.0, None),
    ]
    return out


def log_figures(path):
    """The figures of the game log at `path`, read in one pass (no frame is
    kept), and what cut it short (None for a whole log)."""
    game = rcg.Game(path)
    figs = figures(game, rcg.frames(game))
    return figs, game.truncated


def spread(references):
    """The spread of figures over reference games: {name: (lowest, highest,
    fewest)}, fewest being the smallest count behind a rate in any one game (None
    for levels). A rate a game does not show at all counts 0 there."""
    names = []
    for figs in references:
        names += [n for n, _, _ in figs if n not in names and n != 'cycles']
    out = {}
    for name in names:
        values, counts = [], []
        for figs in references:
            d = {n: (v, c) for n, v, c in figs}
            value, count = d.get(name, (0.0, 0))
            values.append(value)
            counts.append(count)
        fewest = None if all(c is None for c in counts) else min(c or 0 for c in counts)
        out[name] = (min(values), max(values), fewest)
    return out


def judge(ranges, game, margin=MARGIN):
    """Each figure of the spread `ranges` and of `game`: (name, lowest, highest,
    value, verdict), the verdict 'ok' (inside the range widened by `margin`),
    'off' (outside) or 'rare' (some reference game shows it MIN_COUNT times or
    fewer, too few to judge)."""
    mine = {name: value for name, value, _ in game if name != 'cycles'}
    rows = []
    for name in list(ranges) + [n for n in mine if n not in ranges]:
        lo, hi, fewest = ranges.get(name, (0.0, 0.0, 0))
        value = mine.get(name, 0.0)
        if fewest is not None and fewest <= MIN_COUNT:
            verdict = 'rare'
        else:
            inside = lo - margin * abs(lo) <= value <= hi + margin * abs(hi)
            verdict = 'ok' if inside else 'off'
        rows.append((name, lo, hi, value, verdict))
    return rows


def reference_logs(paths):
    """The game logs named: files as they are, a directory by the game logs in it."""
    out = []
    for path in paths:
        if os.path.isdir(path):
            found = sorted(os.path.join(path, f) for f in os.listdir(path) if f.endswith(('.rcg', '.rcg.gz')))
            if not found:
                raise OSError(f'{path}: no game log (.rcg, .rcg.gz) in it')
            out += found
        else:
            out.append(path)
    return out


def _cell(value, count):
    text = f'{value:.3f}' if isinstance(value, float) else str(value)
    return f'{text} ({count})' if count is not None else text


def _table(header, rows):
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    return '\n'.join('  '.join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
                     for r in [header] + rows)


def _number(value):
    return f'{value:.3f}'


def main(argv):
    parser = argparse.ArgumentParser(prog='tovi-stats', description=DESCRIPTION,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('logs', nargs='+', metavar='GAME.rcg[.gz]', help='game logs of the games')
    parser.add_argument('--csv', action='store_true', help='one row per log instead, with a column per figure and per count')
    parser.add_argument('--against', nargs='+', action='extend', metavar='REF', default=[],
                        help='reference game logs, or directories of the game logs in them, to judge each game against '
                        '(after the games, or give the games first)')
    parser.add_argument('--margin', type=float, default=MARGIN * 100, metavar='PCT',
                        help='how far the reference range is widened, in %% of its ends (default %(default)g)')
    args = parser.parse_args(argv)
    if args.margin < 0:
        parser.error('--margin must not be negative')
    paths = args.logs
    try:
        against = reference_logs(args.against)
        games = []
        for path in paths + against:
            figs, truncated = log_figures(path)
            if truncated:
                sys.stderr.write(f'tovi-stats: {path}: {truncated}\n')
            games.append(figs)
    except (OSError, rcg.GameLogError) as e:
        sys.stderr.write(f'tovi-stats: {e}\n')
        return 1
    games, references = games[:len(paths)], games[len(paths):]
    names = []
    for figs in games:
        names += [n for n, _, _ in figs if n not in names]
    if args.csv:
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
    if not references:
        return 0
    ranges = spread(references)
    margin = args.margin / 100
    failed = False
    for path, figs in zip(paths, games):
        rows = []
        for name, lo, hi, value, verdict in judge(ranges, figs, margin):
            failed |= verdict == 'off'
            fewest = ranges.get(name, (0, 0, 0))[2]
            rows.append([name, f'{_number(lo)}–{_number(hi)}', '' if fewest is None else str(fewest),
                         _number(value), verdict])
        print(f'\n{os.path.basename(path)} against {len(references)} reference game(s), '
              f'their range widened by {args.margin:g} %:')
        print(_table(['figure', 'reference range', 'fewest', 'this game', 'verdict'], rows))
    return 1 if failed else 0
