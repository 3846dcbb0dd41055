"""Why a team's kicks were judged or not in one game: its kicks from the server's command log, matched
with the verdicts and exploration kicks of its agents' logs (kicks made, judged, replaced by a new kick
in the same cycle or later, pending at the end; the verdicts by cause), kept in kicks.json beside it."""
import glob
import json
import os
import re

from formats import agentlog, rundir

CACHE = "kicks.json"
VERSION = 1
# What judged a verdict: the restarts the agents judge by (their play-mode type, as they split it), the
# goal, and without a referee message in that cycle the players at the ball.
RESTARTS = ("free_kick_", "kick_in_", "corner_kick_", "goal_kick_", "offside_")
CAUSES = ("mate", "opponent") + RESTARTS + ("goal_",)
CAUSE_TEXT = {"mate": "team mate at the ball", "opponent": "opponent at the ball", "free_kick_": "free kick",
              "kick_in_": "kick-in", "corner_kick_": "corner kick", "goal_kick_": "goal kick", "offside_": "offside",
              "goal_": "goal"}
# unmatched: verdicts with no kick of the agent in the server's log before them (a kick queued in a
# slot that was missed never left).
FIELDS = ("made", "judged", "good", "replaced_same", "replaced_later", "pending", "unmatched", "explored")

_RECV = re.compile(rb"^([0-9]+),([0-9]+)\tRecv (.+)_([0-9]+): \(kick ")
_REFEREE = re.compile(rb"^([0-9]+),[0-9]+\t\(referee ([^)]*)\)")
_VERDICT = re.compile(rb"^(good|bad) (kick[23]?) Turn (-?[0-9]+)")
_EXPLORE = re.compile(rb"^explore kick [0-9]+ Turn")


def playmode_type(mode):
    """The play mode's type as the agents split it: up to the first '_' whole, then up to an 'l' or 'r'."""
    out, past = "", False
    for c in mode:
        if past and c in "lr":
            break
        out += c
        past = past or c == "_"
    return out


def command_log(gamedir):
    """The kicks {(team, unum): [(cycle, step), ...]} and the referee's play mode type by cycle (the last
    one said in it) from the game's command log; None without one."""
    logs = sorted(glob.glob(os.path.join(glob.escape(gamedir), "*.rcl")))
    if not logs:
        return None
    kicks, modes = {}, {}
    with open(logs[-1], "rb") as f:
        for line in f:
            m = _RECV.match(line)
            if m:
                key = (m.group(3).decode("latin-1"), int(m.group(4)))
                kicks.setdefault(key, []).append((int(m.group(1)), int(m.group(2))))
                continue
            m = _REFEREE.match(line)
            if m:
                modes[int(m.group(1))] = playmode_type(m.group(2).decode("latin-1"))
    return kicks, modes


def agent_log(path):
    """[(turn, good, kind)] of the verdicts and the number of exploration kicks in an agent's log."""
    verdicts, explored = [], 0
    try:
        with open(path, "rb") as f:
            for line in f:
                m = _VERDICT.match(line)
                if m:
                    verdicts.append((int(m.group(3)), m.group(1) == b"good", m.group(2).decode()))
                elif _EXPLORE.match(line):
                    explored += 1
    except OSError:
        pass
    return verdicts, explored


def cause(turn, good, kind, modes):
    if kind == "kick3":
        return "goal_"
    if kind == "kick2":
        return "goal_kick_"
    mode = modes.get(turn)
    if mode in RESTARTS:
        return mode
    return "mate" if good else "opponent"


def account(kicks, verdicts):
    """One agent: its kicks [(cycle, step)] in the order sent and its verdicts [(turn, good, kind)] walked
    together. A verdict judges the kick pending before it; one made in the cycle of the verdict counts as
    after it unless none was pending (the clock stood and the kick came first)."""
    out = dict.fromkeys(("judged", "replaced_same", "replaced_later", "unmatched"), 0)
    events = sorted([(c, 0, i) for i, (c, _) in enumerate(verdicts)] + [(c, 1, i) for i, (c, _) in enumerate(kicks)])
    pending = None
    skip = set()
    for n, (cycle, what, i) in enumerate(events):
        if what == 1:
            if i in skip:
                continue
            if pending is not None:
                out["replaced_same" if pending == cycle else "replaced_later"] += 1
            pending = cycle
        elif pending is not None:
            out["judged"] += 1
            pending = None
        else:
            later = next((e for e in events[n + 1:] if e[1] == 1 and e[2] not in skip), None)
            if later is not None and later[0] == cycle:
                skip.add(later[2])
                out["judged"] += 1
            else:
                out["unmatched"] += 1
    out["pending"] = int(pending is not None)
    return out


def team(gamedir, record, log):
    """The counts of one team of summary.json (record) in a game whose command log gave log."""
    kicks, modes = log
    out = dict.fromkeys(FIELDS, 0)
    out["causes"] = dict.fromkeys(CAUSES, 0)
    tdir = rundir.team_dir(gamedir, record.get("dir"))
    for a in record.get("agents", []):
        verdicts, explored = agent_log(os.path.join(rundir.agent_dir(tdir, a["n"]), agentlog.log_name(a["program"])))
        mine = kicks.get((record["name"], a.get("unum")), [])
        got = account(mine, [(t, (g, k)) for t, g, k in verdicts])
        out["made"] += len(mine)
        out["explored"] += explored
        out["judged"] += len(verdicts)
        out["good"] += sum(1 for _, g, _ in verdicts if g)
        for k in ("replaced_same", "replaced_later", "pending", "unmatched"):
            out[k] += got[k]
        for t, g, k in verdicts:
            out["causes"][cause(t, g, k, modes)] += 1
    return out


def game(gamedir):
    """{team name: counts} for a finished game, from kicks.json or made and kept there; None without the
    command log or the summary."""
    path = os.path.join(gamedir, CACHE)
    try:
        with open(path, encoding="utf-8") as f:
            cached = json.load(f)
        if cached.get("version") == VERSION:
            return cached["teams"]
    except (OSError, ValueError, AttributeError):
        pass
    summary = rundir.read_summary(gamedir)
    log = command_log(gamedir)
    if summary is None or log is None:
        return None
    teams = {t["name"]: team(gamedir, t, log) for t in summary.get("teams", [])}
    try:
        with open(path + ".new", "w", encoding="utf-8") as f:
            json.dump({"version": VERSION, "teams": teams}, f)
        os.replace(path + ".new", path)
    except OSError:
        pass
    return teams
