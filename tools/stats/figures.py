"""Figures of a game from its game log alone, per 1000 cycles of play_on, and games judged
against the spread of reference games (tovi-stats, the practice server's calibration)."""

import math
import os

from gamelog import rcg

MARGIN = 0.10
MIN_COUNT = 10

# Play modes that are not restarts.
NOT_RESTARTS = ('play_on', 'before_kick_off', 'time_over', 'goal', 'half_time', 'time_up',
                'time_up_without_a_team')


def kind(mode):
    """A play mode without its side: kick_in_r -> kick_in."""
    return mode[:-2] if mode.endswith(('_l', '_r')) else mode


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
