"""The record of one game of the launcher: summary.json and summary.txt built from what the game left
(plain facts the launcher gathers), read back, and the game's columns of a series row."""
import os

from . import rundir
from .numbers import whole

GAME_LENGTH = 6000  # the cycle at which a whole game ends
# A team's figures as the series keeps them, in the order of the CSV columns.
TEAM_FIELDS = ("kicks", "good", "bad", "missed_slots", "extra_body", "refused_moves", "agents_failed")

# The facts of one game, as the launcher hands them over (all plain values):
#   game:  host, port, speed_text, cycle_ms, clock (wall or lockstep), practice (the launcher ran the
#          server), rundir, page,
#          server_silent, refused, server_text (the practice server's last word or None),
#          server (the practice server's summary, formats.server.read_summary, or None),
#          server_cycle_ms (the pace of a server the launcher did not start, as measured, or None),
#          teams
#   team:  label, side (expected, or None), dir, weights (the kept weights' record or None),
#          weights_note, agents
#   agent: n, program, unum and cycle (texts of its progress line or None), init ((side, unum) of
#          the init reply it echoed, or None), ended ("signal": the launcher's or another's, "quit"
#          or "itself"), status, signal (the name of the signal that ended it, or None), killed (the
#          launcher signalled it), kicks ((good, bad, [(good, bad)] per kind, missed) or None),
#          last_error, refusal, output_error, stderr_error (texts or None), unsaved (lines), goals
#          ({"l": n, "r": n}: the referee's goals it heard), first_cycle and body_cycle (the first
#          cycle it saw and the latest of the body messages it echoed, or None), time_over (heard)


def fs(path):
    """A path as the bytes it names, in the launcher's latin-1 output."""
    return os.fsencode(path).decode("latin-1")


def _int(text):
    return whole(text) if text else None


def _players(ss, team):
    """The server summary's players of a team, {unum: figures}."""
    return {u: p for (name, u), p in ss["players"].items() if name == team["label"]} if ss else {}


def build(game, problems):
    """summary.json's record (without its version), its problems those given plus what the agents'
    files show (refusals, weights not saved)."""
    ss = game["server"]
    everyone = [a for t in game["teams"] for a in t["agents"]]
    cycles = [_int(a["cycle"]) for a in everyone if _int(a["cycle"]) is not None]
    cycles += [a["body_cycle"] for a in everyone if a["body_cycle"] is not None]
    firsts = [a["first_cycle"] for a in everyone if a["first_cycle"] is not None]
    # The score as the agents heard the referee call the goals (the goalie echoes every word), so
    # that it is known whichever server played; the practice server's own count comes first.
    heard = [max(a["goals"][s] for a in everyone) for s in "lr"] if firsts else None
    score = tuple(ss["score"]) if ss and ss["score"] else tuple(heard) if heard else None
    if ss and ss["cycle"] is not None:
        cycles.append(ss["cycle"])
    last = max(cycles) if cycles else None
    teams = []
    for team in game["teams"]:
        # The side: as the server summed up, else as the goalie echoed its
        # init reply, else by the order of the start.
        agents_in = team["agents"]
        side = agents_in[0]["init"][0] if agents_in and agents_in[0]["init"] else team["side"]
        players = _players(ss, team)
        if ss:
            sides = {p["side"] for p in players.values()}
            if len(sides) == 1:
                side = sides.pop()
        score_for = score_against = None
        if score and side:
            score_for, score_against = score if side == "l" else score[::-1]
        agents = []
        good = bad = missed = 0
        for a in agents_in:
            k = a["kicks"]
            unum = _int(a["unum"])
            if unum is None and a["init"]:
                unum = a["init"][1]
            agents.append({
                "n": a["n"], "program": a["program"], "unum": unum, "last_cycle": _int(a["cycle"]),
                "ended": a["ended"], "status": a["status"], "signal": a["signal"],
                "good": k[0] if k else None, "bad": k[1] if k else None, "missed_slots": k[3] if k else None,
            })
            if k:
                good, bad, missed = good + k[0], bad + k[1], missed + k[3]

        def total(key):
            return sum(p.get(key, 0) for p in players.values()) if ss else None

        teams.append({
            "name": team["label"], "side": side, "dir": team["dir"], "learner": team.get("learner", "greedy"),
            "score_for": score_for, "score_against": score_against,
            "kicks": total("kick"), "good": good, "bad": bad, "missed_slots": missed,
            "extra_body": total("extra_body"), "refused_moves": total("refused_moves"),
            "agents_failed": [a["n"] for a in agents_in if a["status"] != 0 or a["killed"]],
            "weights": team["weights"],
            "agents": agents,
        })
    if game.get("opponent"):
        teams.append(_opponent(game["opponent"], ss, {t["label"] for t in game["teams"]}))
    if game["practice"]:
        complete = bool(ss) and ss["cycle"] >= GAME_LENGTH
    else:
        # Another server's game ends at its time over, whatever its length.
        complete = last is not None and last >= GAME_LENGTH or any(a["time_over"] for a in everyone)
    found = list(problems)
    for team in game["teams"]:
        for a in team["agents"]:
            if a["refusal"]:
                found.append(f"the server refused agent {a['n']} of {team['label']}: {a['refusal']}")
        if any(a["unsaved"] for a in team["agents"]):
            found.append(f"{team['label']}: weights not saved (see above)")
    return {
        "complete": complete, "cycles": last, "host": game["host"], "port": game["port"],
        "speed": float(game["speed_text"]), "cycle_ms": game["cycle_ms"], "clock": game.get("clock", "wall"),
        "game_log": ss["game_log"] if ss else None, "command_log": ss["command_log"] if ss else None,
        "page": game["page"], "server_silent": game["server_silent"], "refused": game["refused"], "teams": teams,
        "first_cycle": min(firsts) if firsts else None, "score_heard": heard,
        "server_cycle_ms": game.get("server_cycle_ms"), "problems": found,
    }


def _opponent(opp, ss, ours):
    """The record of another team played through its command (--opponent): what the server's summary
    says of it (its name, side, score and players), without agents or verdicts of its own."""
    players = {key: p for key, p in ss["players"].items() if key[0] not in ours} if ss else {}
    names = sorted({name for name, _ in players})
    sides = {p["side"] for p in players.values()}
    side = sides.pop() if len(sides) == 1 else "r"
    score_for = score_against = None
    if ss and ss["score"]:
        score_for, score_against = ss["score"] if side == "l" else ss["score"][::-1]

    def total(key):
        return sum(p.get(key, 0) for p in players.values()) if ss else None

    return {"name": ",".join(names) or None, "side": side, "dir": None, "learner": None,
            "opponent": {"command": opp["command"], "players": opp["players"], "status": opp["status"],
                         "ended_by": opp["ended_by"]},
            "players_seen": len(players) if ss else opp["joined"],
            "score_for": score_for, "score_against": score_against, "kicks": total("kick"), "good": None,
            "bad": None, "missed_slots": None, "extra_body": total("extra_body"),
            "refused_moves": total("refused_moves"), "agents_failed": [], "weights": None, "agents": []}


def text(game, record):
    """summary.txt: what the launcher prints at the end of the game."""
    out = []
    two = len(game["teams"]) > 1
    for team, rec in zip(game["teams"], record["teams"]):
        side = {"l": "left", "r": "right"}.get(rec["side"], "side unknown")
        score = f"score {rec['score_for']}-{rec['score_against']}" if rec["score_for"] is not None else "score unknown"
        failed = " ".join(map(str, rec["agents_failed"])) or "none"
        extra = "" if rec["extra_body"] is None else (
            f", extra body commands {rec['extra_body']}, refused moves {rec['refused_moves']}")
        kicks = "" if rec["kicks"] is None else f"kick commands {rec['kicks']}, "
        out.append(f"\nteam {rec['name']} ({side}): {score}, {kicks}judged good {rec['good']} and bad "
                   f"{rec['bad']}, missed slots {rec['missed_slots']}{extra}, agents failed: {failed}")
        out.append("\nagent  program  unum  cycle  ended by  status  good  bad  (kick kick2 kick3 good/bad)  missed slots")
        for a in team["agents"]:
            k = a["kicks"]
            if k:
                kinds = " ".join(f"{g}/{b}" for g, b in k[2])
                kicks = f"{k[0]:4d}  {k[1]:3d}  ({kinds})  {k[3]}"
            else:
                kicks = "   -    -"
            out.append(f"{a['n']:5d}  {a['program']:<7s}  {a['unum'] or '-':>4s}  {a['cycle'] or '-':>5s}  "
                       f"{a['ended']:<8s}  {a['status']:6d}  {kicks}")
            if a["status"] != 0 and a["last_error"]:
                out.append(f"       stderr: {a['last_error']}")
            if a["signal"]:
                whose = "by the launcher" if a["killed"] else "from outside the launcher"
                out.append(f"       ended by {a['signal']}, sent {whose}")
            if a["refusal"]:
                out.append(f"       the server refused it: {a['refusal']}")
            for what, error in (("output", a["output_error"]), ("standard error", a["stderr_error"])):
                if error:
                    out.append(f"       its {what} could not be written: {error}")
        unsaved = [a for a in team["agents"] if a["unsaved"]]
        if unsaved:
            out.append(f"weights not saved by agent{'s' if len(unsaved) > 1 else ''} "
                       f"{' '.join(str(a['n']) for a in unsaved)}: {unsaved[0]['unsaved'][0]}")
        out.append("")
        if two:
            _server_lines(out, game["server"], team)
            _team_files(out, team)
    opp = next((r for r in record["teams"] if r.get("opponent")), None)
    if opp:
        side = {"l": "left", "r": "right"}.get(opp["side"], "side unknown")
        score = f"score {opp['score_for']}-{opp['score_against']}" if opp["score_for"] is not None else "score unknown"
        kicks = "" if opp["kicks"] is None else f", kick commands {opp['kicks']}"
        out.append(f"opponent {opp['name'] or '(no player seen)'} ({side}): {score}, players seen "
                   f"{opp['players_seen']} of {opp['opponent']['players']}{kicks}; its command: "
                   f"{opp['opponent']['command']} (exit status {opp['opponent']['status']}, ended by "
                   f"{opp['opponent']['ended_by']}); its output: {fs(game['rundir'])}/opponent.out")
    if game["server_text"] is not None:
        out.append(f"practice server: {game['server_text']}; its output: {fs(game['rundir'])}/server.out")
        if not two:
            _server_lines(out, game["server"], game["teams"][0])
    if not two:
        _team_files(out, game["teams"][0])
    if game.get("clock") == "lockstep":
        out.append("clock: lockstep (the practice server's virtual clock: as fast as the machine allows)")
    else:
        out.append(f"speed: {game['speed_text']} (cycles of {game['cycle_ms']} ms)")
    if not game["practice"]:
        # A server the launcher did not start: what the agents saw of it.
        if record["score_heard"] is not None:
            out.append("score: as the agents heard the referee call the goals")
        if record["server_cycle_ms"] is not None:
            out.append(f"the server's cycles: about {record['server_cycle_ms']:.0f} ms, as the agents saw them")
        if record["first_cycle"]:
            out.append(f"first cycle the agents saw: {record['first_cycle']} (the server had kicked off before "
                       f"the team was there)")
    for what in ("game_log", "command_log"):
        if record[what]:
            out.append(f"{what.replace('_', ' ')}: {fs(record[what])}")
    return "\n".join(out) + "\n"


def _team_files(out, team):
    out.append(f"logs and outputs: {fs(team['dir'])}/agents/N/ (N = 1 the goalie, then the field players)")
    out.append(f"weights: {fs(team['weights_note'])}")


def _server_lines(out, ss, team):
    """The server's counts by uniform number of body commands beyond the
    first in one cycle (only the first takes effect) and of refused moves."""
    players = _players(ss, team).items()
    x = "".join(f" {u}:{p['extra_body']}" for u, p in players if "extra_body" in p)
    r = "".join(f" {u}:{p['refused_moves']}" for u, p in players if "refused_moves" in p)
    if x:
        out.append(f"  extra body commands in a cycle, by uniform number:{x}\n  refused moves:{r}")


# ------------------------------------------------------------ read back


def _team(name="tovi", side="l", directory=None):
    return {"name": name, "side": side, "dir": directory, "kicks": None, "good": 0, "bad": 0, "missed_slots": 0,
            "extra_body": None, "refused_moves": None, "agents_failed": [], "score_for": None,
            "score_against": None, "opponent": None, "players_seen": None}


def read(gamedir):
    """{"complete", "last_cycle", "server_silent", "refused", "teams": [team...]} for a run directory; a game
    without summary.json (the launcher was killed) is not complete."""
    s = rundir.read_summary(gamedir)
    if s is None:
        return {"complete": False, "last_cycle": None, "first_cycle": None, "server_silent": False,
                "refused": None, "teams": [_team(directory=gamedir)]}
    teams = []
    for t in s["teams"]:
        team = _team(t.get("name", "tovi"), t.get("side", "l"), rundir.team_dir(gamedir, t.get("dir")))
        for k in TEAM_FIELDS + ("score_for", "score_against", "opponent", "players_seen"):
            if k in t:
                team[k] = t[k]
        teams.append(team)
    return {"complete": bool(s.get("complete")), "last_cycle": s.get("cycles"), "first_cycle": s.get("first_cycle"),
            "server_silent": bool(s.get("server_silent")), "refused": s.get("refused"), "teams": teams}


def series_columns(game, start_cycle, own_side="l", came_late=False):
    """A game's columns of its series row (results.csv) from read(): the cycles played (from start_cycle,
    or from the first the agents saw when they came late), the own team's (on own_side) and the
    opponent's figures under own_ and opp_, the score."""
    row = {}
    if game["last_cycle"] is not None:
        begin = game["first_cycle"] if came_late else start_cycle
        row["cycles"] = max(0, game["last_cycle"] - begin)
    for prefix, team in zip(("own_", "opp_"), sides(game, own_side)):
        for k in TEAM_FIELDS:
            row[prefix + k] = team[k]
        judged = (team["good"] or 0) + (team["bad"] or 0)
        row[prefix + "good_share"] = team["good"] / judged if judged else None
    own = sides(game, own_side)[0]
    row["goals_for"], row["goals_against"] = own["score_for"], own["score_against"]
    return row


def late(game, start_cycle):
    """Whether the agents first saw the game after its clock had moved on from start_cycle: the
    server kicked off before the team was there."""
    return game["first_cycle"] is not None and game["first_cycle"] > start_cycle


def sides(game, own_side="l"):
    """The teams of read(), the own team (on own_side, the left unless told) first."""
    return sorted(game["teams"], key=lambda t: t["side"] != own_side)
