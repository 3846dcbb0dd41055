"""The jobs of a run on several machines: their manifest (jobs.json beside the jobs' directories), and
gathering their rows into one results.csv and report, naming the jobs that are missing."""
import glob
import json
import os

from formats import jsonfile

from . import report
from .results import DamagedFile, SeriesError, read_meta, read_rows, write_meta
from .runner import OLD_DEFAULTS, differences, gathered_rows, remake

MANIFEST = "jobs.json"
MANIFEST_LAYOUT = "tovi-series-jobs"
# Series of other --keep rules, learning or baseline, belong in one report; the rest must agree.
NOT_MIXED = ("--parallel", "--baseline", "--keep")


def write_manifest(top, engine, jobs, options, argv):
    """jobs: the jobs' directory names; options: the stored options every job's series is made with."""
    os.makedirs(top, exist_ok=True)
    meta = {"layout": MANIFEST_LAYOUT, "version": 1, "engine": engine, "jobs": list(jobs),
            "options": options, "command": list(argv)}
    jsonfile.write(os.path.join(top, MANIFEST), meta, sort_keys=True)


def read_manifest(top):
    """The manifest of the jobs below top, or None where there is none."""
    path = os.path.join(top, MANIFEST)
    try:
        with open(path, encoding="utf-8") as f:
            meta = json.load(f)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as e:
        raise DamagedFile(f"{path} cannot be read: {e}") from None
    if not isinstance(meta, dict) or meta.get("layout") != MANIFEST_LAYOUT or meta.get("version") != 1 \
            or not isinstance(meta.get("jobs"), list):
        raise DamagedFile(f"{path} is not a manifest of tovi-series jobs")
    return meta


def _kind(d):
    try:
        return read_meta(d, "series")["kind"]
    except SeriesError:
        return None


def _job_state(top, job, games):
    """None when the job's series are all there with their games, else what is missing of it."""
    d = os.path.join(top, job)
    try:
        meta = read_meta(d, "group")
    except SeriesError:
        return "no series"
    worst = games
    for name in meta["members"]:
        try:
            read_meta(os.path.join(d, name), "series")
            rows = read_rows(os.path.join(d, name, "results.csv"))
        except SeriesError:
            return f"{name} unreadable"
        worst = min(worst, len({r["game"] for r in rows if r["status"] == "complete"}))
    return None if worst >= games else f"{worst} of {games} games"


def gather(top, mixed=False):
    """Gathers every series below top into top/results.csv and its report. Returns (names of the series,
    the text of what is missing or None)."""
    names = sorted(os.path.relpath(os.path.dirname(p), top)
                   for p in glob.glob(os.path.join(top, "**", "series.json"), recursive=True)
                   if os.path.dirname(p) != os.path.normpath(top) and _kind(os.path.dirname(p)) == "series")
    manifest = read_manifest(top)
    missing = None
    if manifest is not None:
        games = manifest["options"].get("games", 1)
        states = [(job, _job_state(top, job, games)) for job in manifest["jobs"]]
        lacking = [(job, s) for job, s in states if s]
        if lacking:
            missing = (f"{len(states) - len(lacking)} of {len(states)} series, missing: "
                       + ", ".join(job if s == "no series" else f"{job} ({s})" for job, s in lacking))
    if not names:
        raise DamagedFile(f"{top}: no series directory below it: nothing to gather"
                          + (f" ({missing})" if missing else ""))
    if not mixed:
        _same_options(top, names)
    if not gathered_rows(top, names):
        raise DamagedFile(f"{top}: the series below it hold no game yet: nothing to gather")
    meta_path = os.path.join(top, "series.json")
    window = report.WINDOW
    if os.path.exists(meta_path):
        window = read_meta(top, "group").get("options", {}).get("window", window)
    write_meta(top, {"kind": "group", "gathered": True, "members": names, "options": {"window": window}})
    remake(top, names, window)
    return names, missing


def _same_options(top, names):
    """SeriesError naming two groups below top that are different series (other cycles, players, ...)."""
    groups = sorted({os.path.dirname(n) for n in names if os.path.dirname(n)})
    seen = None
    for g in groups:
        try:
            opts = dict(OLD_DEFAULTS, **read_meta(os.path.join(top, g), "group")["options"])
        except SeriesError:
            continue
        if seen is None:
            seen = (g, opts)
            continue
        diff = [d for d in differences(seen[1], opts) if d[0] not in NOT_MIXED]
        if diff:
            said = "; ".join(f"{flag} {x} in {seen[0]}, {y} in {g}" for flag, x, y in diff)
            raise SeriesError(f"{os.path.join(top, seen[0])} and {os.path.join(top, g)} are different series "
                              f"({said}): gather them apart, or --mixed to put them in one report")

