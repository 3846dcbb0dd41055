"""results.csv: one row per game of a series, and the checks that a series directory is ours."""
import csv
import io
import json
import os

from formats import jsonfile
from formats.numbers import whole

LAYOUT = "tovi-series"
VERSION = 1

TEAM_COLUMNS = ("kicks", "good", "bad", "good_share", "missed_slots", "extra_body", "refused_moves",
                "agents_failed", "weights_before", "weights_after", "distinct_kicks")
COLUMNS = (("series", "kind", "keep", "learner", "game", "status", "start_time", "wall_s", "cpu_s", "host", "port", "speed",
            "clock", "start_cycle", "cycles", "goals_for", "goals_against")
           + tuple("own_" + c for c in TEAM_COLUMNS) + tuple("opp_" + c for c in TEAM_COLUMNS)
           + ("dir",))
# The columns of the files made before "learner" came in (every game then
# greedy), before "speed" (every game then at speed 1), and before "keep" and
# "distinct_kicks" (read with them empty).
BEFORE_CLOCK = tuple(c for c in COLUMNS if c != "clock")  # every game then on the wall clock
BEFORE_LEARNER = tuple(c for c in BEFORE_CLOCK if c != "learner")
BEFORE_SPEED = tuple(c for c in BEFORE_LEARNER if c != "speed")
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
  learner         how the agents learned from their verdicts (tovi-team
                  --learner: greedy or bandit)
  game            1, 2, ... within the series
  status          complete; cut (stopped before its end: not counted, played
                  again on --resume); failed (the launcher or the weights
                  failed: the series stopped there); late (the server
                  kicked off before the team was there: not counted, played
                  again; its directory NNN-late-K)
  start_time      UTC, ISO 8601
  wall_s, cpu_s   the game's wall time and the CPU time of the launcher and
                  everything it started (the agents, and the practice
                  server; an official server's is not counted), in seconds
  host, port      the server's address; for the practice server, the name
                  of the machine that played the game, and its port there
  speed           how many times faster than real time it played (--speed)
  clock           wall, or lockstep: the practice server's virtual clock
                  (--lockstep), as fast as the machine allows
  start_cycle     the cycle the game clock started at
  cycles          the cycles played
  goals_for, goals_against   the score, seen from the own team (the
                  practice server's, else as the agents heard the referee)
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


class DamagedFile(SeriesError):
    """A file of a series that cannot be read as it must be; the text names the file and the line."""


STATUSES = ("complete", "cut", "failed", "late")
# Columns that hold a number when they hold anything.
NUMBERS = ("wall_s", "cpu_s", "port", "speed", "start_cycle", "cycles", "goals_for", "goals_against") + tuple(
    side + c for side in ("own_", "opp_") for c in ("kicks", "good", "bad", "good_share", "missed_slots",
                                                    "extra_body", "refused_moves", "distinct_kicks"))


def _number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def read_rows(path):
    """The rows of a results.csv, each checked; a file that is not one is a DamagedFile naming the line."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    except OSError as e:
        raise DamagedFile(f"{path} cannot be read: {e.strerror or e}") from None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        raise DamagedFile(f"{path}:{line}: the byte 0x{data[e.start]:02x} is not UTF-8") from None
    reader = csv.reader(io.StringIO(text, newline=""))
    header = next(reader, None)
    if header is None:
        return []
    if tuple(header) not in (COLUMNS, BEFORE_CLOCK, BEFORE_LEARNER, BEFORE_SPEED, OLD_COLUMNS):
        raise DamagedFile(f"{path}: the columns are not those of this version of tovi-series")
    rows = []
    for r in reader:
        i = reader.line_num
        if len(r) != len(header):
            raise DamagedFile(f"{path}:{i}: {len(r)} fields, not {len(header)}")
        row = dict(dict.fromkeys(COLUMNS, ""), speed="1", learner="greedy", clock="wall")
        row.update(zip(header, r))
        if not (whole(row["game"]) or 0) >= 1:
            raise DamagedFile(f"{path}:{i}: game {row['game'][:20]!r} is not a game number (1, 2, ...)")
        if row["status"] not in STATUSES:
            raise DamagedFile(f"{path}:{i}: status {row['status']!r} is not one of {', '.join(STATUSES)}")
        for c in NUMBERS:
            if row[c] and not _number(row[c]):
                raise DamagedFile(f"{path}:{i}: {c} {row[c]!r} is not a number")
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
    jsonfile.write(os.path.join(directory, "series.json"), meta, sort_keys=True)
