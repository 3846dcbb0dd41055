"""The run directory of one game: its layout, its summary (summary.txt for people, summary.json for
programs) and the link runs/latest to the newest run."""
import json
import os
import time

from . import jsonfile

PARENT = "runs"
LATEST = "latest"
SUMMARY_JSON = "summary.json"
SUMMARY_TEXT = "summary.txt"
SUMMARY_VERSION = 1
SERVER_OUT = "server.out"
SERVER_ERR = "server.err"
SERVER_PID = "server.pid"
SERVER_SUMMARY = "server-summary.json"
SERVER_COMMANDS = "server-commands.log"
AGENTS = "agents"
LIVE_VIEW_OUT = "live-view.out"  # the output of the live view beside the game (--watch)
LIVE_VIEW_PID = "live-view.pid"


class RunDirError(Exception):
    """The run directory cannot be made or used; the text says why."""


def agent_dir(teamdir, n):
    """Agent n's directory (1 the goalie, then the field players) in a team's directory."""
    return os.path.join(teamdir, AGENTS, str(n))


MATCH_TEAMS = ("left", "right")  # the team directories of a match's run directory


def weight_dirs(directory):
    """The directories of the weight pairs a run directory holds: a match's two teams (left/ and
    right/) when it has no pair of its own, else the directory itself."""
    if os.path.lexists(os.path.join(directory, "KickNeural1")):
        return [directory]
    teams = [os.path.join(directory, t) for t in MATCH_TEAMS]
    return teams if any(os.path.isdir(t) for t in teams) else [directory]


SERIES_FILES = ("series.json", "results.csv")  # what a series directory holds (tools/series)


def holds_game(directory):
    """What game of any kind the directory holds, by the file that shows it
    (a team's agents/, a match's left/ or right/, a run's summary or server
    output, a series); None for none."""
    def there(*parts):
        return os.path.lexists(os.path.join(directory, *parts))

    if there(AGENTS):
        return f"a game ({AGENTS}/)"
    for side in MATCH_TEAMS:
        if there(side, AGENTS) or there(side, SUMMARY_JSON):
            return f"a match ({side}/)"
    for name in SERIES_FILES:
        if there(name):
            return f"a series ({name})"
    for name in (SUMMARY_JSON, SUMMARY_TEXT, SERVER_OUT, SERVER_COMMANDS):
        if there(name):
            return f"a game ({name})"
    return None


def link_latest(parent, name):
    """Points parent/latest at parent/name, replacing the old link in one step."""
    try:
        tmp = os.path.join(parent, f".{LATEST}.{os.getpid()}")
        os.symlink(name, tmp)
        os.replace(tmp, os.path.join(parent, LATEST))
    except OSError:
        pass


def fresh(parent=PARENT):
    """A new directory parent/<UTC date-time> (below the current directory), made latest."""
    try:
        os.makedirs(parent, exist_ok=True)
    except OSError:
        raise RunDirError(f"cannot create the directory {parent} here ({os.getcwd()})") from None
    stamp = time.strftime("%Y%m%d-%H%M%S", time.gmtime())
    # mkdir fails on an existing name, so two launchers never share one.
    for n in range(1, 101):
        name = stamp if n == 1 else f"{stamp}-{n}"
        try:
            os.mkdir(os.path.join(parent, name))
            break
        except FileExistsError:
            continue
        except OSError:
            break
    else:
        name = None
    if name is None or not os.path.isdir(os.path.join(parent, name)):
        raise RunDirError(f"cannot create a run directory in {os.path.join(os.getcwd(), parent)}")
    link_latest(parent, name)
    return os.path.join(parent, name)


def create(given):
    """The run directory: the one named (made if need be), or a fresh one; its real path."""
    if given is None:
        given = fresh()
    else:
        try:
            os.makedirs(given, exist_ok=True)
        except OSError:
            raise RunDirError(f"--dir: cannot create {given}") from None
    path = os.path.realpath(given)
    if not os.path.isdir(path):
        raise RunDirError(f"cannot enter {given}")
    if not os.access(path, os.W_OK):
        raise RunDirError(f"cannot write in {path}")
    return path


def write_summary(rundir, record, text):
    """summary.txt as the launcher printed it and summary.json (through a temporary file); OSError."""
    with open(os.path.join(rundir, SUMMARY_TEXT), "wb") as f:
        f.write(text.encode("latin-1", "replace"))
    jsonfile.write(os.path.join(rundir, SUMMARY_JSON), dict(version=SUMMARY_VERSION, **record))


def read_summary(rundir):
    """summary.json of a run directory, None without one; ValueError for another version."""
    path = os.path.join(rundir, SUMMARY_JSON)
    try:
        with open(path, encoding="utf-8") as f:
            s = json.load(f)
    except FileNotFoundError:
        return None
    if not isinstance(s, dict) or s.get("version") != SUMMARY_VERSION:
        version = s.get("version") if isinstance(s, dict) else None
        raise ValueError(f"{path}: summary version {version!r}, this tool reads version {SUMMARY_VERSION}")
    return s


def team_dir(rundir, named):
    """A team's directory as summary.json names it (its path at the time of the game: the run
    directory or a directory in it), found again after the run directory was moved."""
    if not named:
        return rundir
    if not os.path.isabs(named):
        return os.path.join(rundir, named)
    here = os.path.realpath(rundir)
    if os.path.realpath(named) == here or os.path.realpath(named).startswith(here + os.sep):
        return named
    inside = os.path.join(rundir, os.path.basename(os.path.normpath(named)))
    return inside if os.path.isdir(inside) else rundir
