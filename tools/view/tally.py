"""Per-team and per-player figures of a game, taken from its log alone: goals,
kicks, possession by last kick and distance run."""

import math

# A step longer than this between two frames is the server placing a player
# (kick-off, a move command), not running.
MAX_STEP = 3.0


class Figures:
    """The figures summed up frame by frame (`add`), for one pass over a log."""

    def __init__(self):
        self.players = []
        self.last_kicker = None
        self.prev = None

    def add(self, frame):
        players, prev = self.players, self.prev
        if prev is None:
            players[:] = [dict(side=p.side, unum=p.unum, played=False, goalie=False, goals=0, own_goals=0,
                               kicks=0, possession=0, distance=0.0) for p in frame.players]
        kickers = []
        for i, p in enumerate(frame.players):
            players[i]['played'] |= p.active
            players[i]['goalie'] |= p.goalie
        if prev is not None:
            for i, (p, q) in enumerate(zip(frame.players, prev.players)):
                kicks = p.counts['kick'] - q.counts['kick']
                if kicks > 0:
                    players[i]['kicks'] += kicks
                    kickers.append(i)
                elif kicks < 0:   # a player that came back starts counting anew
                    players[i]['kicks'] += p.counts['kick']
                if p.active and q.active and p.counts['move'] == q.counts['move']:
                    step = math.hypot(p.x - q.x, p.y - q.y)
                    if step <= MAX_STEP:
                        players[i]['distance'] += step
        else:
            for i, p in enumerate(frame.players):
                players[i]['kicks'] += p.counts['kick']
        if kickers:
            # Two kicks in one cycle: the ball went where the nearer player sent it.
            bx, by = frame.ball[0], frame.ball[1]
            self.last_kicker = min(kickers, key=lambda i: math.hypot(frame.players[i].x - bx,
                                                                     frame.players[i].y - by))
        last_kicker = self.last_kicker
        new_cycle = prev is None or frame.time != prev.time
        if new_cycle and frame.mode == 'play_on' and last_kicker is not None:
            players[last_kicker]['possession'] += 1
        if frame.mode in ('goal_l', 'goal_r') and (prev is None or prev.mode != frame.mode):
            if last_kicker is not None:
                scorer = players[last_kicker]
                scorer['goals' if scorer['side'] == frame.mode[-1] else 'own_goals'] += 1
        self.prev = frame

    def result(self):
        """{'teams': [left, right], 'players': [22 dicts], 'held': cycles}; each
        dict has goals, own_goals, kicks, possession (play_on cycles after its
        last kick), share (of all cycles held) and distance (metres); a
        player's also played and goalie (ever in the game, ever the goalie)."""
        players = [dict(p) for p in self.players]   # copies: the sums go on after a look in the middle
        held = sum(p['possession'] for p in players)
        teams = []
        final = self.prev.score if self.prev is not None else (0, 0)
        for n, side in enumerate('lr'):
            mine = [p for p in players if p['side'] == side]
            teams.append(dict(side=side, goals=final[n],
                              kicks=sum(p['kicks'] for p in mine),
                              possession=sum(p['possession'] for p in mine),
                              distance=sum(p['distance'] for p in mine)))
        for p in players + teams:
            p['share'] = p['possession'] / held if held else 0.0
            p['distance'] = round(p['distance'], 1)
        return {'teams': teams, 'players': players, 'held': held}


def figures(game):
    """The figures of a game read whole (see Figures.result)."""
    f = Figures()
    for frame in game.frames:
        f.add(frame)
    return f.result()
