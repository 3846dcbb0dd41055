"""Builds the viewer's self-contained HTML page from a read game log: the frames
packed into little-endian typed arrays (base64) beside the template's code."""

import array
import base64
import html
import json
import math
import os
import sys

from . import tally

GENERATOR = '<meta name="generator" content="tovi-view">'  # in the template: a page of ours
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


class Packer:
    """The frames packed as they come, a few bytes a player: no frame is kept."""

    def __init__(self):
        self.count = 0
        self.time, self.score = array.array('i'), array.array('H')
        self.mode = array.array('B')  # by order of first sight; sorted at the end
        self.modes = {}
        self.ball, self.pos, self.flags = array.array('h'), array.array('h'), array.array('B')
        self.goals = []
        self.last_mode = None
        self.figures = tally.Figures()

    def add(self, f):
        if f.mode in ('goal_l', 'goal_r') and f.mode != self.last_mode:
            self.goals.append(self.count)
        self.last_mode = f.mode
        self.count += 1
        self.time.append(f.time)
        self.mode.append(self.modes.setdefault(f.mode, len(self.modes)))
        self.score.extend(min(s, 65535) for s in f.score)
        ball, slots = packed(f)
        self.ball.extend(ball)
        pos, flags = self.pos, self.flags
        for x, y, body, flag in slots:
            pos.extend((x, y, body))
            flags.append(flag)
        self.figures.add(f)

    def sorted_modes(self):
        """The play modes in order, and the mode of each frame by that order."""
        names = sorted(self.modes)
        table = bytearray(range(256))
        for name, first in self.modes.items():
            table[first] = names.index(name)
        return names, array.array('B', self.mode.tobytes().translate(bytes(table)))


def _b64array(a):
    if sys.byteorder == 'big':
        a = array.array(a.typecode, a)
        a.byteswap()
    return base64.b64encode(a.tobytes()).decode('ascii')


def pack(game, frames=None):
    """Reads the frames (those of `game`, or the iterable given) into a Packer."""
    packer = Packer()
    for f in game.frames if frames is None else frames:
        packer.add(f)
    return packer


def data(game, packer=None):
    """The page's data as a dict ready for JSON."""
    packer = packer or pack(game)
    modes, mode = packer.sorted_modes()
    left, right = game.team_names
    gw = game.server_param.get('goal_width', 14.02)
    return {
        'file': os.path.basename(game.path),
        'version': game.version,
        'teams': [left, right],
        'result': game.result,
        'truncated': game.truncated,
        'frames': packer.count,
        'goal_width': gw if isinstance(gw, (int, float)) else 14.02,
        'modes': modes,
        'goals': packer.goals,
        'time': _b64array(packer.time),
        'mode': _b64array(mode),
        'score': _b64array(packer.score),
        'ball': _b64array(packer.ball),
        'pos': _b64array(packer.pos),
        'flags': _b64array(packer.flags),
        'stats': packer.figures.result(),
    }


# The packed arrays: base64 text, which cannot end the script element early.
PACKED = ('time', 'mode', 'score', 'ball', 'pos', 'flags')


def pieces(game, packer=None):
    """The page as pieces of text, in order (the packed arrays each one piece)."""
    d = data(game, packer)
    arrays = [(k, d.pop(k)) for k in PACKED]
    left, right = game.team_names
    head, tail = _template(f'{left} vs {right} - {os.path.basename(game.path)}')
    yield head
    yield _json(d)[:-1]
    while arrays:
        key, text = arrays.pop(0)
        yield f',"{key}":"'
        yield text
        del text
        yield '"'
    yield '}'
    yield tail


def render_live(source):
    """The page of the live view: the same page without frames; they come from
    the bridge's event stream as the server sends them."""
    empty = ''
    return _fill(f'live: {source}', {
        'live': True, 'file': f'live from {source}', 'version': 5, 'teams': ['', ''], 'result': None,
        'truncated': None, 'frames': 0, 'goal_width': 14.02, 'modes': [], 'goals': [], 'time': empty,
        'mode': empty, 'score': empty, 'ball': empty, 'pos': empty, 'flags': empty, 'stats': None})


def _template(title):
    """The template's text before and after its data."""
    with open(TEMPLATE, encoding='utf-8') as f:
        head, tail = f.read().split('__DATA__')
    return head.replace('__TITLE__', html.escape(title)), tail


def _json(values):
    payload = json.dumps(values, separators=(',', ':'), ensure_ascii=True)
    # Nothing from the log may end the script element early.
    return payload.replace('<', '\\u003c').replace('>', '\\u003e').replace('&', '\\u0026')


def _fill(title, values):
    head, tail = _template(title)
    return head + _json(values) + tail
