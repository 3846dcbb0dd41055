"""results.csv: one row per game of a series, and the checks that a series directory is ours."""
import csv
import json
import os

LAYOUT = "tovi-series"
VERSION = 1

TEAM_COLUMNS = ("kicks", "good", "bad", "good_share", "missed_slots", "extra_body", "refused_moves",
                "agents_failed", "weights_before", "weights_after", "distinct_kicks")
COLUMNS = (("series", "kind", "keep", "game", "status", "start_time", "wall_s", "cpu_s", "host", "port", "speed",
            "start_cycle", "cycles", "goals_for", "goals_against")
           + tuple("own_" + c for c in TEAM_COLUMNS) + tuple("opp_" + c for c in TEAM_COLUMNS)
           + ("dir",))
# The columns of the files made before "speed" came in (every game then at
# speed 1), and before "keep" and "distinct_kicks" (read with them empty).
BEFORE_SPEED = tuple(c for c in COLUMNS if c != "speed")
OLD_COLUMNS = tuple(c for c in BEFORE_SPEED if c not in ("keep", "own_distinct_kicks", "opp_distinct_kicks"))

# What --help and docs/learning.md say of each column.
COLUMN_HELP = """\
  series          the series' name (learn-1, ..., frozen-1, ...)
  kind            learning (each game starts from the weights the one before
                  kept) or frozen (each game starts from the same weights:
                  zero weights for the baseline)
  keep            the rule by which each game's team kept its agents'
                  weights and the next game started from them (tovi-team
                  --keep: mean, most or last); empty for a baseline series
  game            1, 2, ... within the series
  status          complete; cut (stopped before its end: not counted, played
                  again on --resume); failed (the launcher or the weights
                  failed: the series stopped there)
  start_time      UTC, ISO 8601
  wall_s, cpu_s   the game's wall time and the CPU time of the launcher and
                  everything it started (server, agents), in seconds
  host, port      the server's address
  speed           how many times faster than real time it played (--speed)
  start_cycle     the cycle the game clock started at
  cycles          the cycles played
  goals_for, goals_against   the score, seen from the own team (empty
                  without the practice server's summary)
  own_* and opp_* for the own team and the opponent (opp_ empty without
                  --match):
    kicks         kick commands the server counted (practice server only)
    good, bad     kicks the agents judged good and bad ("good kick..." and
                  "bad kick..." lines of their logs)
    good_share    good / (good + bad), empty without a verdict
    missed_slots  "Missed slot" lines of the agents' logs
    extra_body    body commands beyond the first in a cycle (practice server)
    refused_moves moves the server refused (practice server)
    agents_failed the agents that failed, by start order (1 the goalie),
                  separated by spaces
    weights_before, weights_after  SHA-256 of the team's weights before and
                  after the game: sha256sum of KickNeural1 and KickNeural2
                  one after the other (cat KickNeural1 KickNeural2 | sha256sum)
    distinct_kicks  how many of the 14 kicks the kept weights choose over
                  tovi-weights' fixed sample of situations (1: the network
                  chooses one kick whatever it sees)
  dir             the game's run directory, relative to the series directory"""

class SeriesError(Exception):
    """A series cannot go on; the text says why and names the file."""


def read_rows(path):
    """The rows of a results.csv; a header of another layout is a SeriesError."""
    try:
        f = open(path, newline="", encoding="utf-8")
    except FileNotFoundError:
        return []
    with f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header is None:
            return []
        if tuple(header) not in (COLUMNS, BEFORE_SPEED, OLD_COLUMNS):
            raise SeriesError(f"{path}: the columns are not those of this version of tovi-series")
        rows = []
        for i, r in enumerate(reader, 2):
            if len(r) != len(header):
                raise SeriesError(f"{path}:{i}: {len(r)} fields, not {len(header)}")
            row = dict(dict.fromkeys(COLUMNS, ""), speed="1")
            row.update(zip(header, r))
            rows.append(row)
        return rows


def write_rows(path, rows):
    """Writes the whole file anew through a temporary file, so it is never half written."""
    tmp = path + ".new"
    with open(tmp, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(COLUMNS)
        for r in rows:
            w.writerow([_cell(r.get(c)) for c in COLUMNS])
    os.replace(tmp, path)


def _cell(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return f"{v:.4f}"
    if isinstance(v, (list, tuple)):
        return " ".join(str(x) for x in v)
    return str(v)


def read_meta(directory, kind):
    """series.json of a directory made by tovi-series; kind is "group" or "series"."""
    path = os.path.join(directory, "series.json")
    try:
        with open(path, encoding="utf-8") as f:
            meta = json.load(f)
    except FileNotFoundError:
        raise SeriesError(f"{directory} is not a series directory: it has no series.json") from None
    except (OSError, ValueError) as e:
        raise SeriesError(f"{path} cannot be read: {e}") from None
    if not isinstance(meta, dict) or meta.get("layout") != LAYOUT:
        raise SeriesError(f"{path} is not of a tovi-series directory")
    if meta.get("version") != VERSION:
        raise SeriesError(f"{path}: layout version {meta.get('version')!r}; this tovi-series reads version {VERSION}")
    if meta.get("kind") != kind:
        raise SeriesError(f"{path} describes a {meta.get('kind')!r}, not a {kind!r}")
    return meta


def write_meta(directory, meta):
    meta = dict(meta, layout=LAYOUT, version=VERSION)
    tmp = os.path.join(directory, "series.json.new")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(meta, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(tmp, os.path.join(directory, "series.json"))
