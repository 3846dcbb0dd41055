"""The practice server's output: its status lines ("cycle C score L-R playmode M" every 100 cycles)
and the closing summary it writes as JSON with --summary FILE."""
import json
import os

from .numbers import whole

SUMMARY_OPTION = "--summary"


def status(line):
    """(cycle or None, "score L-R  MODE") from a status line (text), None for another line."""
    w = line.split()
    if len(w) >= 6 and w[0] == "cycle" and w[2] == "score":
        return whole(w[1]), f"score {w[3]}  {w[5]}"
    return None


def read_summary(path):
    """The summary: {"score": (l, r), "cycle": C, "cpu_s": s, "wall_s": s, "game_log": path or None,
    "command_log": path or None, "players": {(team, unum): {"side", "goalie", "kick", ...}}}, with the
    logs' paths taken from the summary's directory; None when there is none (a server that was
    killed or never ended). A summary that cannot be read is a ValueError naming the file."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            s = json.load(f)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as e:
        raise ValueError(f"{path}: cannot read the practice server's summary: {e}") from None
    if not isinstance(s, dict) or s.get("version") != 1:
        raise ValueError(f"{path}: not a practice server summary of version 1")
    here = os.path.dirname(os.path.abspath(path))
    out = {"score": tuple(s["score"]), "cycle": s["cycle"], "cpu_s": s.get("cpu_s"), "wall_s": s.get("wall_s"),
           "players": {}}
    for key in ("game_log", "command_log"):
        out[key] = os.path.join(here, s[key]) if s.get(key) else None
    for p in s["players"]:
        out["players"][(p["team"], p["unum"])] = {k: v for k, v in p.items() if k not in ("team", "unum")}
    return out


def reached(out_path, cycle):
    """Whether the server's standard output (a file) has shown a status line of the cycle."""
    try:
        with open(out_path, encoding="latin-1") as f:
            return any((status(line) or (None,))[0] == cycle for line in f)
    except FileNotFoundError:
        return False
