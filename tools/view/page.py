"""Builds the viewer's self-contained HTML page from a read game log: the frames
packed into little-endian typed arrays (base64) beside the template's code."""

import array
import base64
import html
import json
import math
import os
import sys

from . import stats

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'template.html')

# Flags of a player slot in the page (the log's state bits, reduced to what is drawn).
LOG_BITS = ((0x1, 1),        # in the game
            (0x8, 2),        # goalie
            (0x2, 4),        # kicked this cycle
            (0x1000, 8),     # tackled
            (0x10, 16),      # caught
            (0x40000, 32),   # yellow card
            (0x80000, 64))   # red card


def _cm(v):
    if not math.isfinite(v):
        return 0
    return max(-32767, min(32767, round(v * 100)))


def _deg10(v):
    if not math.isfinite(v):
        return 0
    v = math.remainder(v, 360.0)
    return round(v * 10)


def _b64(typecode, values):
    a = array.array(typecode, values)
    if sys.byteorder == 'big':
        a.byteswap()
    return base64.b64encode(a.tobytes()).decode('ascii')


def _flags(state):
    if state == 0:
        return 0
    f = 0
    for bit, flag in LOG_BITS:
        if state & bit:
            f |= flag
    return f | 1


def packed(frame):
    """A frame as the page keeps it: the ball's x and y (cm), and per player slot
    x and y (cm), body direction (tenths of a degree) and flags."""
    ball = (_cm(frame.ball[0]), _cm(frame.ball[1]))
    slots = [(_cm(p.x), _cm(p.y), _deg10(p.body), _flags(p.state)) for p in frame.players]
    return ball, slots


def data(game):
    """The page's data as a dict ready for JSON."""
    frames = game.frames
    modes = sorted({f.mode for f in frames})
    mode_index = {m: i for i, m in enumerate(modes)}
    pos, flags, ball = [], [], []
    for f in frames:
        b, slots = packed(f)
        ball += b
        for x, y, body, flag in slots:
            pos += (x, y, body)
            flags.append(flag)
    goals = [i for i, f in enumerate(frames)
             if f.mode in ('goal_l', 'goal_r') and (i == 0 or frames[i - 1].mode != f.mode)]
    left, right = game.team_names
    gw = game.server_param.get('goal_width', 14.02)
    return {
        'file': os.path.basename(game.path),
        'version': game.version,
        'teams': [left, right],
        'result': game.result,
        'truncated': game.truncated,
        'frames': len(frames),
        'goal_width': gw if isinstance(gw, (int, float)) else 14.02,
        'modes': modes,
        'goals': goals,
        'time': _b64('i', [f.time for f in frames]),
        'mode': _b64('B', [mode_index[f.mode] for f in frames]),
        'score': _b64('H', [min(s, 65535) for f in frames for s in f.score]),
        'ball': _b64('h', ball),
        'pos': _b64('h', pos),
        'flags': _b64('B', flags),
        'stats': stats.figures(game),
    }


def render(game):
    """The whole page as text."""
    left, right = game.team_names
    return _fill(f'{left} vs {right} - {os.path.basename(game.path)}', data(game))


def render_live(source):
    """The page of the live view: the same page without frames; they come from
    the bridge's event stream as the server sends them."""
    empty = ''
    return _fill(f'live: {source}', {
        'live': True, 'file': f'live from {source}', 'version': 5, 'teams': ['', ''], 'result': None,
        'truncated': None, 'frames': 0, 'goal_width': 14.02, 'modes': [], 'goals': [], 'time': empty,
        'mode': empty, 'score': empty, 'ball': empty, 'pos': empty, 'flags': empty, 'stats': None})


def _fill(title, values):
    with open(TEMPLATE, encoding='utf-8') as f:
        template = f.read()
    payload = json.dumps(values, separators=(',', ':'), ensure_ascii=True)
    # Nothing from the log may end the script element early.
    payload = payload.replace('<', '\\u003c').replace('>', '\\u003e').replace('&', '\\u0026')
    head, tail = template.split('__DATA__')
    return head.replace('__TITLE__', html.escape(title)) + payload + tail
