"""Reader of the soccer server's text game log (versions 4 to 6, plain or gzip).

`read(path)` returns a `Game` with every frame; `frames(Game(path))` yields
them one by one in one pass, for readers that sum them up. Anything that is
not such a log raises `GameLogError`, whose text is `FILE:LINE: what is wrong`.
"""

import gzip
import re
import zlib

from formats.numbers import NumberError, integer, whole

# A line longer than this is not a game log line (a server_param line is ~10 KB,
# a show line ~3 KB): stops a file of garbage without newlines from filling memory.
MAX_LINE = 1 << 20

COUNT_NAMES = ('kick', 'dash', 'turn', 'catch', 'move', 'turn_neck', 'change_view',
               'say', 'tackle', 'pointto', 'attentionto', 'change_focus')

STATE_GOALIE = 0x8
STATE_KICK = 0x2


class GameLogError(Exception):
    """A file that cannot be read as a game log; str is `FILE:LINE: what`."""

    def __init__(self, path, line, what):
        self.path, self.line, self.what = path, line, what
        super().__init__(f'{path}:{line}: {what}' if line else f'{path}: {what}')


class Player:
    """One player slot of a frame. `capacity` is None in version 4 logs; `counts`
    is shared with the slot's earlier frames while the counters stand, so it is
    to be read, not changed."""
    __slots__ = ('side', 'unum', 'type', 'state', 'x', 'y', 'vx', 'vy', 'body', 'neck',
                 'stamina', 'effort', 'recovery', 'capacity', 'counts')

    def __repr__(self):
        return f'Player({self.side} {self.unum} at {self.x},{self.y})'

    @property
    def active(self):
        return self.state != 0

    @property
    def goalie(self):
        return bool(self.state & STATE_GOALIE)


class Frame:
    __slots__ = ('time', 'mode', 'score', 'ball', 'players')

    def __repr__(self):
        return f'Frame({self.time} {self.mode} {self.score})'


class Game:
    def __init__(self, path):
        self.path = path
        self.version = None
        self.server_param = {}
        self.player_param = {}
        self.player_types = []
        self.frames = []
        self.playmodes = []
        self.teams = []
        self.result = None
        self.truncated = None
        self.lines = 0          # lines read

    @property
    def team_names(self):
        """(left, right) as the last team line names them; 'null' for nobody."""
        if self.teams:
            return self.teams[-1][1], self.teams[-1][2]
        return 'null', 'null'


_NUM = r'(-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|-?nan|-?inf)'
_BALL = re.compile(r'\(show (-?\d+) \(\(b\) ' + ' '.join([_NUM] * 4) + r'\)')
_PLAYER = re.compile(
    r' \(\(([lr]) (\d+)\) (-?\d+) (0x[0-9a-fA-F]+|\d+) ' + ' '.join([_NUM] * 6)
    + r'(?: ' + _NUM + ' ' + _NUM + r')?'           # arm pointing to x y
    + r' \(v [hl] ' + _NUM + r'\)'
    + r'(?: \(fp ' + _NUM + ' ' + _NUM + r'\))?'    # focus point
    + r' \(s ' + _NUM + ' ' + _NUM + ' ' + _NUM + r'(?: ' + _NUM + r')?\)'
    + r'(?: \(f [lr] \d+\))?'                       # attention to a player
    + r' \(c ((?:\d+ ){10}\d+(?: \d+)?)\)\)')
_PARAM = re.compile(r'\((\w+) ("(?:[^"\\]|\\.)*"|[^()\s]+)\)')
_PLAYMODE = re.compile(r'\(playmode (-?\d+) (\w+)\)$')
_TEAM = re.compile(r'\(team (-?\d+) (\S+) (\S+) (\d+) (\d+)(?: [^()]*)?\)$')
_MSG = re.compile(r'\(msg (-?\d+) (-?\d+) "(.*)"\)$')
_FORM = re.compile(r'\((\w+)[ )]')


def _value(text):
    if text.startswith('"'):
        return text[1:-1].replace('\\"', '"')
    try:
        return integer(text)
    except ValueError:
        try:
            return float(text)
        except ValueError:
            return text


def _params(body):
    return {m.group(1): _value(m.group(2)) for m in _PARAM.finditer(body)}


def _balanced(line):
    depth, quoted = 0, False
    for ch in line:
        if ch == '"':
            quoted = not quoted
        elif not quoted:
            if ch == '(':
                depth += 1
            elif ch == ')':
                depth -= 1
                if depth < 0:
                    return False
    return depth == 0 and not quoted


def _show(line, mode, score, counters):
    """Parses one show line; returns a Frame or a text saying what is wrong.
    `counters` maps each slot's last counter text to its dict, to share it."""
    m = _BALL.match(line)
    if not m:
        return 'show line without its time and ball'
    frame = Frame()
    frame.time = integer(m.group(1))
    frame.mode = mode
    frame.score = score
    frame.ball = (float(m.group(2)), float(m.group(3)), float(m.group(4)), float(m.group(5)))
    slots = {}
    pos = m.end()
    match = _PLAYER.match
    while True:
        m = match(line, pos)
        if not m:
            break
        g = m.groups()
        p = Player()
        p.side = g[0]
        p.unum = integer(g[1])
        p.type = integer(g[2])
        p.state = integer(g[3][2:], 16) if g[3].startswith('0x') else integer(g[3])
        p.x, p.y, p.vx, p.vy, p.body, p.neck = map(float, g[4:10])
        p.stamina, p.effort, p.recovery = float(g[15]), float(g[16]), float(g[17])
        p.capacity = float(g[18]) if g[18] is not None else None
        key = (p.side, p.unum)
        last = counters.get(key)
        if last is not None and last[0] == g[19]:
            p.counts = last[1]
        else:
            counts = g[19].split(' ')
            if len(counts) == 11:
                counts.append('0')
            p.counts = dict(zip(COUNT_NAMES, map(integer, counts)))
            counters[key] = (g[19], p.counts)
        if key in slots or not 1 <= p.unum <= 11:
            return f'show {frame.time}: player slot ({p.side} {p.unum}) twice or out of range'
        slots[key] = p
        pos = m.end()
    rest = line[pos:]
    if rest != ')':
        if rest.startswith(')'):
            return f'show {frame.time}: unreadable text after the player slots: {rest[:60]!r}'
        return (f'show {frame.time}: player slot {len(slots) + 1} unreadable '
                f'(22 slots expected): {rest[:60]!r}')
    if len(slots) != 22:
        return f'show {frame.time}: {len(slots)} player slots, 22 expected'
    frame.players = [slots[(s, u)] for s in 'lr' for u in range(1, 12)]
    return frame


def _open(path):
    with open(path, 'rb') as f:
        magic = f.read(2)
    if magic == b'\x1f\x8b':
        return gzip.open(path, 'rb')
    return open(path, 'rb')


def read(path):
    """Reads the game log at `path` (.rcg or .rcg.gz) into a Game, every frame kept."""
    game = Game(str(path))
    game.frames = list(frames(game))
    return game


def frames(game):
    """Reads the log at `game.path` in one pass, yielding its frames one by one
    and filling the rest of `game` as the lines come (its `frames` stays
    empty): the memory of a reader that keeps only what it sums stays small
    however long the game. Raises GameLogError as `read` does."""
    path = game.path
    try:
        f = _open(path)
    except OSError as e:
        raise GameLogError(path, 0, f'cannot open: {e.strerror or e}') from None
    with f:
        yield from _read(f, game)


def _read(f, game):
    path = game.path
    mode, score = 'before_kick_off', (0, 0)
    counters = {}
    number = 0
    while True:
        number += 1
        game.lines = number - 1
        try:
            raw = f.readline(MAX_LINE + 1)
        except (EOFError, zlib.error, gzip.BadGzipFile) as e:
            if number == 1:
                raise GameLogError(path, 1, f'broken gzip data: {e}') from None
            game.truncated = f'the log ends early at line {number}: compressed data cut off'
            return
        except OSError as e:
            raise GameLogError(path, number, f'cannot read: {e}') from None
        if not raw:
            break
        if len(raw) > MAX_LINE:
            raise GameLogError(path, number, f'line longer than {MAX_LINE} bytes; not a game log')
        complete = raw.endswith(b'\n')
        line = raw.decode('latin-1').rstrip('\r\n')
        if number == 1:
            game.version = _header(path, raw)
            continue
        if not line:
            continue
        try:
            what = _line(game, line, mode, score, counters)
        except NumberError as e:
            what = str(e)
        if what is None:
            continue
        if isinstance(what, Frame):
            yield what
            continue
        if isinstance(what, tuple):
            mode, score = what
            continue
        if not complete:
            game.truncated = f'the log ends early at line {number}, cut off in the middle of a line'
            game.lines = number
            return
        raise GameLogError(path, number, what)
    if number == 1:
        raise GameLogError(path, 1, 'empty file, not a game log')


def _header(path, raw):
    if raw.startswith(b'ULG') and len(raw) >= 4 and raw[3] in (1, 2, 3):
        raise GameLogError(path, 1, f'binary game log of version {raw[3]}; '
                                    'only the text versions 4 to 6 are read')
    m = re.match(rb'ULG(\d+)\r?\n?$', raw)
    if not m:
        raise GameLogError(path, 1, 'not a game log: it does not start with "ULG" and a version')
    version = whole(m.group(1).decode())
    if version is None or not 4 <= version <= 6:
        raise GameLogError(path, 1, f'game log version {m.group(1)[:12].decode()}; only versions 4 to 6 are read')
    return version


def _line(game, line, mode, score, counters):
    """Takes one line into `game`. Returns a Frame for a show line, None when
    done, (mode, score) when they changed, or a text saying what is wrong."""
    if line.startswith('(show '):
        return _show(line, mode, score, counters)
    if not _balanced(line):
        return 'unbalanced parentheses'
    m = _FORM.match(line)
    if not m:
        return f'not a game log line: {line[:60]!r}'
    form = m.group(1)
    if form == 'playmode':
        m = _PLAYMODE.match(line)
        if not m:
            return 'unreadable playmode line'
        game.playmodes.append((integer(m.group(1)), m.group(2)))
        return m.group(2), score
    if form == 'team':
        m = _TEAM.match(line)
        if not m:
            return 'unreadable team line'
        t, left, right, sl, sr = m.groups()
        game.teams.append((integer(t), left, right, integer(sl), integer(sr)))
        return mode, (integer(sl), integer(sr))
    if form == 'msg':
        m = _MSG.match(line)
        if not m:
            return 'unreadable msg line'
        if m.group(3).startswith('(result'):
            game.result = m.group(3)
        return None
    if form == 'server_param':
        game.server_param = _params(line[len('(server_param'):-1])
    elif form == 'player_param':
        game.player_param = _params(line[len('(player_param'):-1])
    elif form == 'player_type':
        game.player_types.append(_params(line[len('(player_type'):-1]))
    # Other forms (drawings, future additions) carry nothing the readers use.
    return None
