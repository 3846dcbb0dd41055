"""tovi-stats: the figures of games from their game logs, one column per log (or a CSV row per
log), and each game judged against the spread of reference games (--against)."""

import argparse
import csv
import os
import sys

from gamelog import rcg
from .figures import MARGIN, judge, log_figures, reference_logs, spread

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


# What the kicks count, beside the launcher's summary, which counts every kick command.
KICKS_SAID = ('kicks: the kicks that reached the ball (the players\' kick counters in the log), per 1000 cycles '
              'of play_on, their number in brackets; the summary of tovi-team counts every kick command '
              'the server received')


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
    parser.add_argument('logs', nargs='*', metavar='GAME.rcg[.gz]', help='game logs of the games')
    parser.add_argument('--csv', action='store_true', help='one row per log instead, with a column per figure and per count')
    parser.add_argument('--against', nargs='+', action='extend', metavar='REF', default=[],
                        help='reference game logs, or directories of the game logs in them, to judge each game against '
                        '(it takes every file after it: give the games first, or end the references with --)')
    parser.add_argument('--margin', type=float, default=MARGIN * 100, metavar='PCT',
                        help='how far the reference range is widened, in %% of its ends (default %(default)g)')
    args = parser.parse_args(argv)
    if not args.logs:
        parser.error('no game log to show' + (
            ': --against takes every file after it, so give the games first '
            '(tovi-stats GAME.rcg --against REF.rcg), or end the references with -- '
            '(tovi-stats --against REF.rcg -- GAME.rcg)' if args.against else ''))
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
        if 'kicks' in names:
            print(KICKS_SAID)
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
