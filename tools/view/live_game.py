"""The live view's record of the game it follows: the frames as the page's JSON
and the game's state, shared by the monitor (which changes it) and the browsers."""

import json
import os
import threading
import time

from . import page, tally

FIGURES_EVERY = 1.0   # seconds between two updates of the page's panel
KEEP = 12000          # frames of a game kept: two whole games' worth (a game is about 6000)
DROP = 1000           # frames dropped at once when a game has KEEP + DROP


def now_ms():
    return time.time() * 1000.0


class Game:
    """What the view holds of one game: its frames as the page's JSON, and its state."""

    def __init__(self, ident):
        self.id = ident
        self.frames = []         # JSON texts, one per frame kept
        self.first = 0           # the game's index of frames[0]: the frames before it are dropped
        self.last_time = None
        self.teams = ['', '']
        self.goal_width = 14.02
        self.state = 'waiting'   # waiting, live, stopped
        self.why = ''
        self.record = None       # the address of the recorded page, once it exists
        self.record_path = None
        self.log_dir = None
        self.message = None
        self.version = 0         # grows with every change of the fields above but the frames
        self.figures = tally.Figures()
        self.panel = None        # the panel's figures as JSON, and when they were taken
        self.panel_at = 0.0
        self.panel_version = 0

    @property
    def end(self):
        """The game's index of its next frame."""
        return self.first + len(self.frames)

    def header(self):
        return json.dumps({'id': self.id, 'goal_width': self.goal_width}, separators=(',', ':'))

    def status(self):
        return json.dumps({'state': self.state, 'why': self.why, 'record': self.record, 'message': self.message,
                           'dropped': self.first, 'kept': KEEP}, separators=(',', ':'))


class Live:
    """Shared by the monitor (which changes it) and the browsers' threads (which read it)."""

    def __init__(self, source, records=None, say=None):
        self.source = source
        self.say = say or (lambda text: None)
        self.records = os.path.realpath(records) if records else None
        self.cond = threading.Condition()
        self.token = os.urandom(4).hex()    # tells this bridge's games from those of one before it
        self.count = 0
        self.game = Game(f'{self.token}-0')
        self.closing = False
        self.browsers = 0
        self.page = page.render_live(source).encode('utf-8')

    def changed(self, **fields):
        with self.cond:
            for k, v in fields.items():
                setattr(self.game, k, v)
            self.game.version += 1
            self.cond.notify_all()

    def new_game(self):
        with self.cond:
            self.count += 1
            self.game = Game(f'{self.token}-{self.count}')
            self.cond.notify_all()

    def add_frame(self, frame, teams, received_ms):
        ball, slots = page.packed(frame)
        flat = [v for s in slots for v in s]
        with self.cond:
            g = self.game
            text = json.dumps({'i': g.end, 't': frame.time, 'm': frame.mode, 's': list(frame.score),
                               'tm': list(teams), 'b': list(ball), 'p': flat, 'r': round(received_ms, 1)},
                              separators=(',', ':'), ensure_ascii=True)
            g.frames.append(text)
            if len(g.frames) >= KEEP + DROP:
                # A flood (or a game far longer than any) keeps its newest frames only.
                if not g.first:
                    self.say(f'the game passed {KEEP + DROP} frames: the view keeps the newest {KEEP} '
                             f'and drops older ones, {DROP} at a time')
                del g.frames[:DROP]
                g.first += DROP
                g.version += 1
            g.last_time = frame.time
            if list(teams) != g.teams:
                g.teams = list(teams)
            g.figures.add(frame)
            if received_ms - g.panel_at >= FIGURES_EVERY * 1000:
                self.take_panel(received_ms)
            self.cond.notify_all()

    def take_panel(self, at_ms=None):
        """The panel's figures of the game so far (the caller holds the lock, or none is needed)."""
        g = self.game
        if g.last_time is None:
            return
        g.panel = json.dumps({'end': g.last_time, 'figures': g.figures.result()}, separators=(',', ':'))
        g.panel_at = now_ms() if at_ms is None else at_ms
        g.panel_version += 1

    def look_for_record(self):
        """The recorded page of the stopped game (game.html beside its game log), when
        the game log's directory lies in the directory of records named at the start."""
        g = self.game
        if g.record or not self.records or not g.log_dir or not os.path.isabs(g.log_dir):
            return
        folder = os.path.realpath(g.log_dir)
        if folder != self.records and not folder.startswith(self.records + os.sep):
            return
        path = os.path.join(folder, 'game.html')
        if os.path.isfile(path):
            self.changed(record=f'/record/{g.id}/game.html', record_path=path)
