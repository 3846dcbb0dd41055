"""What one finished game of the launcher left in its run directory: score, kicks, verdicts, faults,
read from its summary.json (formats.rundir)."""
from formats import rundir

# A team's figures as the series keeps them, in the order of the CSV columns.
TEAM_FIELDS = ("kicks", "good", "bad", "missed_slots", "extra_body", "refused_moves", "agents_failed")


def _team(name="tovi", side="l", directory=None):
    return {"name": name, "side": side, "dir": directory, "kicks": None, "good": 0, "bad": 0, "missed_slots": 0,
            "extra_body": None, "refused_moves": None, "agents_failed": [], "score_for": None,
            "score_against": None}


def read_game(gamedir):
    """{"complete", "last_cycle", "server_silent", "refused", "teams": [team...]} for a run directory; a game
    without summary.json (the launcher was killed) is not complete."""
    s = rundir.read_summary(gamedir)
    if s is None:
        return {"complete": False, "last_cycle": None, "server_silent": False, "refused": None,
                "teams": [_team(directory=gamedir)]}
    teams = []
    for t in s["teams"]:
        team = _team(t.get("name", "tovi"), t.get("side", "l"), rundir.team_dir(gamedir, t.get("dir")))
        for k in TEAM_FIELDS + ("score_for", "score_against"):
            if k in t:
                team[k] = t[k]
        teams.append(team)
    return {"complete": bool(s.get("complete")), "last_cycle": s.get("cycles"),
            "server_silent": bool(s.get("server_silent")), "refused": s.get("refused"), "teams": teams}
