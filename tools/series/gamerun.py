"""What one finished game of the launcher left in its run directory: score, kicks, verdicts, faults.

read_game() is the one place that knows the run directory's files: summary.json when the
launcher writes it, else summary.txt, the agents' logs and the practice server's output.
"""
import json
import os
import re

# A team's figures as the series keeps them, in the order of the CSV columns.
TEAM_FIELDS = ("kicks", "good", "bad", "missed_slots", "extra_body", "refused_moves", "agents_failed")


def _team(name="tovi", side="l", directory=None):
    return {"name": name, "side": side, "dir": directory, "kicks": None, "good": 0, "bad": 0, "missed_slots": 0,
            "extra_body": None, "refused_moves": None, "agents_failed": [], "score_for": None,
            "score_against": None}


def read_game(rundir):
    """Returns {"complete", "cycles", "last_cycle", "teams": [team...]} for a run directory."""
    path = os.path.join(rundir, "summary.json")
    if os.path.exists(path):
        return _from_json(path, rundir)
    return _from_text(rundir)


def _from_json(path, rundir):
    with open(path, encoding="utf-8") as f:
        s = json.load(f)
    if s.get("version") != 1:
        raise ValueError(f"{path}: summary version {s.get('version')!r}, this tool reads version 1")
    teams = []
    for t in s["teams"]:
        team = _team(t.get("name", "tovi"), t.get("side", "l"), _team_dir(rundir, t.get("dir")))
        for k in TEAM_FIELDS + ("score_for", "score_against"):
            if k in t:
                team[k] = t[k]
        teams.append(team)
    return {"complete": bool(s.get("complete")), "last_cycle": s.get("cycles"), "teams": teams}


def _team_dir(rundir, named):
    """A team's directory in the run directory as it is now, also after the run directory was moved:
    the launcher names it by its path at the time of the game (the run directory itself or a
    directory in it)."""
    if not named:
        return rundir
    if not os.path.isabs(named):
        return os.path.join(rundir, named)
    here = os.path.realpath(rundir)
    if os.path.realpath(named) == here or os.path.realpath(named).startswith(here + os.sep):
        return named
    inside = os.path.join(rundir, os.path.basename(os.path.normpath(named)))
    return inside if os.path.isdir(inside) else rundir


_ROW = re.compile(r"^\s*(\d+)\s+(Tovig?)\s+(\S+)\s+(\S+)\s+(itself|quit|signal)\s+(-?\d+)\s")


def _from_text(rundir):
    """Before summary.json: the launcher's summary rows, the agents' logs, the server's summary."""
    team = _team(directory=rundir)
    last_cycle = None
    all_itself = True
    rows = 0
    try:
        with open(os.path.join(rundir, "summary.txt"), encoding="latin-1") as f:
            for line in f:
                m = _ROW.match(line)
                if not m:
                    continue
                rows += 1
                n, program, _unum, cycle, ended, status = m.groups()
                if ended != "itself":
                    all_itself = False
                if status != "0" or ended == "signal":
                    team["agents_failed"].append(int(n))
                if cycle.isdigit():
                    last_cycle = max(last_cycle or 0, int(cycle))
                good, bad, missed = _log_counts(os.path.join(rundir, "agents", n,
                                                             "ToviG.log" if program == "Tovig" else "Tovi.log"))
                team["good"] += good
                team["bad"] += bad
                team["missed_slots"] += missed
    except FileNotFoundError:
        return {"complete": False, "last_cycle": None, "teams": [team]}
    server_cycle = _server_summary(os.path.join(rundir, "server.out"), team)
    if server_cycle is not None:
        last_cycle = server_cycle
        complete = server_cycle >= 6000 and rows > 0
    else:
        # An official server: the game is whole when every agent ended by itself at its end.
        complete = rows > 0 and all_itself and not team["agents_failed"] and (last_cycle or 0) >= 5900
    return {"complete": complete, "last_cycle": last_cycle, "teams": [team]}


def _log_counts(path):
    good = bad = missed = 0
    try:
        with open(path, encoding="latin-1") as f:
            for line in f:
                if line.startswith("good kick"):
                    good += 1
                elif line.startswith("bad kick"):
                    bad += 1
                elif line.startswith("Missed slot"):
                    missed += 1
    except OSError:
        pass
    return good, bad, missed


def _server_summary(path, team):
    """Adds the practice server's counts of the team to team; returns its last cycle, or None."""
    cycle = None
    kicks = extra = refused = 0
    try:
        with open(path, encoding="latin-1") as f:
            for line in f:
                w = line.split()
                if len(w) < 3 or w[0] != "summary":
                    continue
                if w[1] == "score" and len(w) >= 5 and w[3] == "cycle":
                    left, _, right = w[2].partition("-")
                    team["score_for"], team["score_against"] = int(left), int(right)
                    cycle = int(w[4])
                elif w[1] == team["name"]:
                    counts = dict(zip(w[3:], w[4:]))
                    kicks += int(counts.get("kick", 0))
                    extra += int(counts.get("extra_body", 0))
                    refused += int(counts.get("refused_moves", 0))
    except (OSError, ValueError):
        return None
    if cycle is not None:
        team["kicks"], team["extra_body"], team["refused_moves"] = kicks, extra, refused
    return cycle
