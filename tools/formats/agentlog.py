"""What an agent writes in its directory: its log (Tovi.log, ToviG.log: kick verdicts, missed slots)
and the progress line of its standard output ("Agent N team NAME still working turn T")."""
import os

from .numbers import whole

PROGRESS = b"still working turn"
# The log of each program, and the kinds of kick its verdict lines name ("good kick2 Turn 1234").
LOG_NAMES = {"Tovi": "Tovi.log", "Tovig": "ToviG.log"}
KINDS = (b"kick ", b"kick2 ", b"kick3 ")


def log_name(program):
    return LOG_NAMES.get(program, LOG_NAMES["Tovi"])


def counts(path):
    """{"good": n, "bad": n, "kinds": [(good, bad)] for kick, kick2 and kick3, "missed": n}, None without
    the log."""
    found = {}
    try:
        with open(path, "rb") as f:
            for line in f:
                for verdict in (b"good", b"bad"):
                    if line.startswith(verdict + b" "):
                        for kind in KINDS:
                            if line.startswith(verdict + b" " + kind + b"Turn"):
                                found[(verdict, kind)] = found.get((verdict, kind), 0) + 1
                if line.startswith(b"Missed slot"):
                    found["missed"] = found.get("missed", 0) + 1
    except OSError:
        return None
    kinds = [(found.get((b"good", k), 0), found.get((b"bad", k), 0)) for k in KINDS]
    return {"good": sum(g for g, _ in kinds), "bad": sum(b for _, b in kinds), "kinds": kinds,
            "missed": found.get("missed", 0)}


def agent_counts(agentdir):
    """The counts of whichever log an agent's directory holds (the goalie's or a field player's)."""
    for program in ("Tovig", "Tovi"):
        path = os.path.join(agentdir, log_name(program))
        if os.path.exists(path):
            return counts(path)
    return None


def _number(word):
    text = word.decode("latin-1")
    return text if whole(text) is not None else None


def progress(line):
    """(unum, cycle) as texts from a progress line (each None unless a number of a few digits), None for
    another line."""
    if PROGRESS not in line:
        return None
    unum = cycle = None
    words = line.split()
    for i, w in enumerate(words[:-1]):
        if w == b"Agent":
            unum = _number(words[i + 1])
        elif w == b"turn":
            cycle = _number(words[i + 1])
    return unum, cycle
