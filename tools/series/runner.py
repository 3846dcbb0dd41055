"""Runs a group of series side by side: each plays its games through the launcher, one row of results.csv
per game, and the group's report is made again after every game."""
import datetime
import fcntl
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from formats import rundir, runrecord, weights
from formats.weights import problem as weights_problem
from formats.weights import sha as weights_sha
from formats.weights import write_zero as write_zero_weights
from launch import watch
from launch.server import udp_bound
from network import choice

from . import report
from .results import SeriesError, read_meta, read_rows, write_meta, write_rows

ME = "tovi-series"
GAMES_PER_CORE = 8  # the games one core is meant to carry side by side
PORTS_PER_BLOCK = 10
LATE_IN_A_ROW = 3  # games the team joined after the kick-off, one after the other, before the series stops
SERVER_GAP_S = 1.0  # servers (games) start at least this far apart


# The options that make a series what it is, by the option that sets them: a series goes on (or is
# gathered with another) only where these are the same.
SAME_SERIES = (("players", "--players"), ("team", "--team"), ("parallel", "--parallel"), ("baseline", "--baseline"),
               ("keep", "--keep"), ("learners", "--learner"), ("own_side", "--swap-sides"), ("start_cycle", "--cycles"), ("host", "--host"),
               ("port", "--port"), ("wait", "--wait"), ("listen", "--listen"), ("noise", "--noise"),
               ("match", "--match"), ("frozen_opponent", "--frozen-opponent"), ("opponent", "--opponent"),
               ("opponent_players", "--opponent-players"), ("server_args", "--server-arg"))
# What a group made before an option came in holds for it.
OLD_DEFAULTS = {"match": False, "frozen_opponent": False, "team": "tovi", "listen": None, "keep": ["last"],
                "speed": "1", "learners": ["greedy"], "own_side": "l", "opponent": None, "opponent_players": 11}


def shown(key, opts):
    """An option of a group as its command line gave it."""
    v = opts.get(key, OLD_DEFAULTS.get(key))
    if key == "start_cycle":
        return f"{runrecord.GAME_LENGTH - v}" if v else "full games"
    if key == "port" and opts.get("practice", True):
        return "the practice servers' ports"
    if key == "own_side":
        return "given" if v == "r" else "not given"
    if isinstance(v, list):
        return ",".join(v) if key in ("keep", "learners") else " ".join(v) or "none"
    if isinstance(v, bool) or v is None:
        return "given" if v else "not given"
    return str(v)


def differences(a, b):
    """[(option, as in a, as in b)] of the options that make two groups different series."""
    out = []
    for key, flag in SAME_SERIES:
        if key == "port" and a.get("practice", True) and b.get("practice", True):
            continue
        x, y = shown(key, a), shown(key, b)
        if x != y and flag not in [f for f, _, _ in out]:
            out.append((flag, x, y))
    return out


def start_sha(directory):
    """SHA-256 of the weights in directory, or of zero weights without one."""
    if directory:
        return weights_sha(directory)
    with tempfile.TemporaryDirectory() as zero:
        write_zero_weights(zero)
        return weights_sha(zero)


class Stop:
    """Shared by the series of one run: the stop request, the server start gap, the report lock."""

    def __init__(self):
        self.requested = 0
        self.lock = threading.Lock()
        self.report_lock = threading.Lock()
        self.last_start = 0.0
        self.launchers = set()

    def request(self):
        self.requested += 1
        with self.lock:
            for p in list(self.launchers):
                try:
                    os.kill(p, signal.SIGTERM)
                except ProcessLookupError:
                    pass

    def wait_turn(self):
        """Blocks until at least SERVER_GAP_S after the previous start; False when stopping."""
        while not self.requested:
            with self.lock:
                gap = self.last_start + SERVER_GAP_S - time.monotonic()
                if gap <= 0:
                    self.last_start = time.monotonic()
                    return True
            time.sleep(min(gap, 0.2))
        return False


def pick_port(first, practice, lockstep=False):
    """The first free port of the block starting at first (with lockstep, whose next port, the clock's,
    is free too); SeriesError naming the ports when none is."""
    if not practice:
        return first
    for port in range(first, min(first + PORTS_PER_BLOCK, 65536) - (1 if lockstep else 0)):
        if not udp_bound(port) and not (lockstep and udp_bound(port + 1)):
            return port
    last = min(first + PORTS_PER_BLOCK, 65536) - 1
    raise SeriesError(f"UDP ports {first} to {last} (this series' port block) are all in use: "
                      f"choose another --port-base or --port-block")


class Series:
    """One series directory: series.json, results.csv, start-weights/, games/NNN/."""

    def __init__(self, directory, name, opts, stop, log, on_game):
        self.dir = directory
        self.name = name
        self.opts = opts
        self.stop = stop
        self.log = log
        self.on_game = on_game
        self.csv = os.path.join(directory, "results.csv")

    # ------------------------------------------------------------ set-up and resume

    def create(self, start_weights):
        os.makedirs(os.path.join(self.dir, "games"))
        sw = os.path.join(self.dir, "start-weights")
        if start_weights:
            os.makedirs(sw)
            for f in weights.NAMES:
                with open(os.path.join(start_weights, f), "rb") as src, open(os.path.join(sw, f), "wb") as dst:
                    dst.write(src.read())
        else:
            write_zero_weights(sw)
        if self.opts["match"] and not self.opts.get("opponent"):
            write_zero_weights(os.path.join(self.dir, "opp-start-weights"))
        write_meta(self.dir, {"kind": "series", "name": self.name, "team": self.opts["kind"],
                              "keep": self.opts["rule"], "learner": self.opts["learner"], "start_weights": weights_sha(sw)})
        write_rows(self.csv, [])

    def rows(self):
        read_meta(self.dir, "series")
        return read_rows(self.csv)

    def _gamedir(self, n):
        return os.path.join(self.dir, "games", f"{n:03d}")

    def _set_aside(self, n, why="cut"):
        """Renames the directory of a game cut short (or joined late) out of the way; returns its new name."""
        src = self._gamedir(n)
        k = 1
        while os.path.exists(f"{src}-{why}-{k}"):
            k += 1
        os.rename(src, f"{src}-{why}-{k}")
        _renamed(f"{src}-{why}-{k}", src)
        return os.path.relpath(f"{src}-{why}-{k}", self.dir)

    def prepare_resume(self, rows):
        """Marks a game that was running when the series was killed as cut; returns the rows."""
        done = {int(r["game"]) for r in rows if r["status"] == "complete"}
        n = max(done, default=0) + 1
        if os.path.isdir(self._gamedir(n)):
            moved = self._set_aside(n)
            mine = [r for r in rows if int(r["game"]) == n and r["dir"] == os.path.relpath(self._gamedir(n), self.dir)]
            if mine:
                mine[-1]["dir"] = moved
            else:
                rows.append({"series": self.name, "kind": self.opts["kind"], "game": n, "status": "cut",
                             "dir": moved})
            write_rows(self.csv, rows)
        return rows

    # ------------------------------------------------------------ the games

    def run(self):
        rows = self.prepare_resume(self.rows())
        while not self.stop.requested:
            complete = [r for r in rows if r["status"] == "complete"]
            n = len(complete) + 1
            if n > self.opts["games"]:
                return
            row = self.play(n, complete[-1] if complete else None)
            if row is None:
                return
            rows.append(row)
            write_rows(self.csv, rows)
            self.on_game(self, row)
            if row["status"] == "failed":
                raise SeriesError(row.pop("_why"))
            if [r["status"] for r in rows[-LATE_IN_A_ROW:]] == ["late"] * LATE_IN_A_ROW:
                raise SeriesError(f"{self.name}: the team joined {LATE_IN_A_ROW} games in a row after the "
                                  f"kick-off: is the server started anew for each game (scripts/official-server-loop)?")

    def start_weights(self, previous, side):
        """The directory of the weights a team (side "own" or "opp") starts game n from, checked."""
        if side == "own":
            learning, first = self.opts["kind"] == "learning", "start-weights"
        else:
            learning, first = not self.opts["frozen_opponent"], "opp-start-weights"
        if previous is None or not learning:
            d = os.path.join(self.dir, first)
        else:
            d = _team_dir(os.path.join(self.dir, previous["dir"]), side, self.opts.get("own_side", "l"))
        problem = weights_problem(d)
        if problem:
            raise SeriesError(f"{self.name}: the weights to start game "
                              f"{1 if previous is None else int(previous['game']) + 1} from: {problem}")
        sha = weights_sha(d)
        kept = previous and previous[side + "_weights_after"]
        if learning and previous is not None and sha != kept:
            raise SeriesError(f"{self.name}: {d}/KickNeural1 or KickNeural2 changed after game "
                              f"{previous['game']} kept them (SHA-256 {sha}, results.csv says {kept})")
        return d, sha

    def command(self, gamedir, port, weights, opp_weights):
        o = self.opts
        if o.get("opponent"):
            # Another team's command plays the right side.
            cmd = [os.path.join(o["root"], "tovi-match"), "--left", o["team"], "--left-weights", weights, "--keep",
                   o["rule"], "--opponent", o["opponent"], "--opponent-players", str(o["opponent_players"])]
        elif o["match"]:
            own, opp = [o["team"], weights], ["tovi2", opp_weights]
            left, right = (opp, own) if o.get("own_side") == "r" else (own, opp)
            cmd = [os.path.join(o["root"], "tovi-match"), "--left", left[0], "--right", right[0],
                   "--left-weights", left[1], "--right-weights", right[1], "--keep", o["rule"]]
        else:
            cmd = [os.path.join(o["root"], "tovi-team"), "--weights", weights, "--keep", o["rule"]]
            if o["team"] != "tovi":
                cmd += ["--team", o["team"]]
        if o.get("learner", "greedy") != "greedy":
            cmd += ["--learner", o["learner"]]
        cmd += ["--dir", gamedir, "--host", o["host"], "--port", str(port), "--players", str(o["players"])]
        if o["bin"]:
            cmd += ["--bin", o["bin"]]
        if o.get("speed", "1") != "1":
            cmd += ["--speed", o["speed"]]
        if o.get("lockstep"):
            cmd.append("--lockstep")
        if o["practice"]:
            cmd += ["--practice", "--start-cycle", str(o["start_cycle"])]
            if o["wait"] is not None:
                cmd += ["--wait", str(o["wait"])]
            if o["noise"]:
                cmd.append("--noise")
            if o["listen"]:
                cmd += ["--listen", o["listen"]]
            for a in o["server_args"]:
                cmd += ["--server-arg", a]
        return cmd

    def play(self, n, previous):
        o = self.opts
        weights, sha_before = self.start_weights(previous, "own")
        opp_weights, opp_sha_before = (self.start_weights(previous, "opp") if o["match"] and not o.get("opponent")
                                       else (None, None))
        if not self.stop.wait_turn():
            return None
        port = pick_port(o["port"], o["practice"], o.get("lockstep"))
        gamedir = self._gamedir(n)
        os.makedirs(gamedir)
        started = datetime.datetime.now(datetime.timezone.utc)
        t0 = time.monotonic()
        self.log(f"{self.name}: game {n}/{o['games']} on port {port}")
        with open(os.path.join(gamedir, "launcher.out"), "wb") as out:
            p = subprocess.Popen(self.command(gamedir, port, weights, opp_weights), stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, start_new_session=True,
                                 env=dict(os.environ, TOVI_PARENT_PID=str(os.getpid())))
        with self.stop.lock:
            self.stop.launchers.add(p.pid)
        if self.stop.requested:
            os.kill(p.pid, signal.SIGTERM)
        try:
            _, status, usage = os.wait4(p.pid, 0)
        finally:
            with self.stop.lock:
                self.stop.launchers.discard(p.pid)
        p.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - t0
        info = runrecord.read(gamedir)
        silent = info["server_silent"] and not o["practice"]
        row = {"series": self.name, "kind": o["kind"], "keep": o["rule"] if o["kind"] == "learning" else "",
               "learner": o["learner"],
               "game": n, "start_time": started.strftime("%Y-%m-%dT%H:%M:%SZ"),
               "wall_s": f"{wall:.1f}", "cpu_s": f"{usage.ru_utime + usage.ru_stime:.2f}",
               "host": o["host"] if not o["practice"] else socket.gethostname(),
               "port": port, "speed": o.get("speed", "1"), "clock": "lockstep" if o.get("lockstep") else "wall",
               "start_cycle": o["start_cycle"],
               "dir": os.path.relpath(gamedir, self.dir)}
        # A server the series did not start may have kicked off before the team was there.
        came_late = not o["practice"] and runrecord.late(info, o["start_cycle"])
        row.update(runrecord.series_columns(info, o["start_cycle"], o.get("own_side", "l"), came_late))
        teams = runrecord.sides(info, o.get("own_side", "l"))
        own = teams[0]
        row["own_weights_before"], row["opp_weights_before"] = sha_before, opp_sha_before
        if info["refused"] and not o["practice"]:
            row["status"] = "failed"
            row["_why"] = (f"{self.name}: the server at {o['host']}:{o['port']} refused the goalie of game {n} "
                           f"for a minute: {info['refused']}")
        elif silent:
            row["status"] = "failed"
            row["_why"] = (f"{self.name}: the server at {o['host']}:{o['port']} does not answer "
                           f"(no agent heard from it): is it running, with server::auto_mode?")
        elif info["complete"] and came_late and not o.get("count_late"):
            row["status"] = "late"  # the server kicked off before the team was there: played again
            row["dir"] = self._set_aside(n, "late")
        elif info["complete"]:
            row["status"] = "complete"
            for prefix, team in zip(("own_", "opp_"), teams):
                if team.get("opponent"):
                    continue  # another team's command keeps no weights of ours
                problem = weights_problem(team["dir"] or gamedir)
                if problem:
                    row["status"] = "failed"
                    row["_why"] = f"{self.name}: after game {n}: {problem}"
                    break
                row[prefix + "weights_after"] = weights_sha(team["dir"] or gamedir)
                row[prefix + "distinct_kicks"] = distinct_kicks(team["dir"] or gamedir)
        elif self.stop.requested:
            row["status"] = "cut"
            row["dir"] = self._set_aside(n)
        else:
            row["status"] = "failed"
            row["_why"] = (f"{self.name}: game {n} did not play to its end (launcher status {p.returncode}; "
                           f"{os.path.join(gamedir, 'launcher.out')} ends: {_last_line(gamedir)})")
        shown = {"complete": "", "cut": " (cut short: not counted)", "failed": " (failed)",
                 "late": f" (the team joined at cycle {info['first_cycle']}, after the kick-off: not counted)"
                 }[row["status"]]
        share = row.get("own_good_share")
        score = "" if row["goals_for"] is None else f"{row['goals_for']}-{row['goals_against']}, "
        self.log(f"{self.name}: game {n}/{o['games']}: {score}"
                 f"good {own['good']} bad {own['bad']}"
                 f"{f' ({100 * share:.0f}%)' if share is not None else ''}, missed slots {own['missed_slots']}, "
                 f"{wall:.0f} s{shown}", True)
        return row


def _renamed(moved, old):
    """The launcher's summaries in a game directory that was renamed name it by its new name."""
    olds = {old, os.path.realpath(os.path.dirname(old)) + os.sep + os.path.basename(old)}
    new = os.path.realpath(moved)
    for name in (rundir.SUMMARY_TEXT, rundir.SUMMARY_JSON):
        path = os.path.join(moved, name)
        try:
            with open(path, encoding="latin-1") as f:
                text = f.read()
            for o in olds:
                text = re.sub(re.escape(o) + r"(?=[/\"\s]|$)", lambda _: new, text)
            with open(path + ".new", "w", encoding="latin-1") as f:
                f.write(text)
            os.replace(path + ".new", path)
        except OSError:
            pass


def distinct_kicks(directory):
    """How many kicks the pair in directory chooses over tovi-weights' sample (a complete pair)."""
    layers = weights.read(directory)
    return choice.distinct(layers["KickNeural1"] + layers["KickNeural2"])


def _team_dir(gamedir, side, own_side="l"):
    """Where a team of a finished game kept its weights (the own team plays on own_side)."""
    want = own_side if side == "own" else {"l": "r", "r": "l"}[own_side]
    for t in runrecord.read(gamedir)["teams"]:
        if t["side"] == want:
            return t["dir"] or gamedir
    raise SeriesError(f"{gamedir}: its summary has no team on side {want}")


def _last_line(gamedir):
    try:
        with open(os.path.join(gamedir, "launcher.out"), encoding="latin-1") as f:
            lines = [x.strip() for x in f if x.strip()]
    except OSError:
        return "(nothing)"
    return lines[-1] if lines else "(nothing)"



def members(opts):
    """(name, kind, first port) of every series of a group."""
    out = []
    first = opts["port_base"] + 100 * opts["port_block"]
    rules, learners = opts["keep"], opts.get("learners", ["greedy"])

    def label(kind, learner, rule, i):
        return "-".join([kind] + ([learner] if len(learners) > 1 else []) + ([rule] if rule else []) + [str(i + 1)])

    names = [(label("learn", learner, rule if len(rules) > 1 else None, i), "learning", rule, learner)
             for learner in learners for rule in rules for i in range(opts["parallel"])]
    # Each learner has a baseline of its own: within a game it learns as its learning series do.
    names += [(label("frozen", learner, None, i), "frozen", rules[0], learner)
              for learner in learners for i in range(opts["baseline"])]
    for i, (name, kind, rule, learner) in enumerate(names):
        out.append((name, kind, first + PORTS_PER_BLOCK * i if opts["practice"] else opts["port"], rule, learner))
    return out


def gathered_rows(group, names):
    """Every member's rows, named by the member's path below the group."""
    rows = []
    for name in names:
        d = os.path.join(group, name)
        read_meta(d, "series")
        for r in read_rows(os.path.join(d, "results.csv")):
            r["series"] = name
            r["dir"] = os.path.join(name, r["dir"]) if r["dir"] else ""
            rows.append(r)
    return rows


def remake(group, names, window):
    rows = gathered_rows(group, names)
    write_rows(os.path.join(group, "results.csv"), rows)
    report.make(group, rows, window)


def start_live_view(opts, first, group, say):
    """The live view of the first series' games, on the port its games take first (a game
    that finds that port in use plays on the next one, unseen)."""
    name, port = first[0], first[2]
    host = opts["host"] if not opts["practice"] else (
        opts["listen"] if opts.get("listen") not in (None, "0.0.0.0", "::") else "127.0.0.1")
    live = watch.start(opts["root"], host, port, os.path.join(group, name), wait=600)
    if isinstance(live, str):
        say(live, True)
        return None
    say(f"live view: {live.url} (the games of {name})", True)
    return live


def hold(group):
    """One runner at a time in a series directory: the lock lasts as long as the returned file is open."""
    lock = open(os.path.join(group, "series.lock"), "a+")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        lock.close()
        raise SeriesError(f"{group} is in use by another tovi-series") from None
    return lock


def run(group, opts, lock, resume, weights, watch, say):
    """Plays the series of a group directory side by side (resumed or new, opts settled, the lock held)
    until each has its games or a stop is asked; remakes the report after every game. The exit status."""
    plan = members(opts)
    if not resume:
        write_meta(group, {"kind": "group", "members": [m[0] for m in plan],
                           "options": {k: v for k, v in opts.items() if k != "root"}})
    cores = len(os.sched_getaffinity(0)) or 1  # as nproc counts them
    # A game at --speed X asks X times as much of the machine as one in real time.
    load = len(plan) * float(opts["speed"])
    if load > GAMES_PER_CORE * cores:
        say(f"warning: {len(plan)} games side by side at speed {opts['speed']} on {cores} cores: more than "
            f"the {GAMES_PER_CORE} games in real time per core a machine is meant to carry; expect missed "
            f"slots", True)

    stop = Stop()
    errors = []
    names = [m[0] for m in plan]

    report_failed = []

    def make_report():
        """A report that cannot be made stops no series; the first failure is named, once."""
        with stop.report_lock:
            try:
                remake(group, names, opts["window"])
            except SeriesError:
                raise
            except Exception as e:
                if not report_failed:
                    say(f"the report could not be made ({os.path.join(group, 'learning.png')}, report.html): "
                        f"{type(e).__name__}: {e}; the games go on", True)
                report_failed.append(e)

    def on_game(series, row):
        try:
            make_report()
        except SeriesError as e:
            if not report_failed:
                say(str(e), True)
            report_failed.append(e)

    series = []
    for name, kind, port, rule, learner in plan:
        s = Series(os.path.join(group, name), name, dict(opts, kind=kind, port=port, rule=rule, learner=learner),
                   stop, say, on_game)
        if not resume:
            s.create(weights if kind == "learning" else None)
        series.append(s)
    live = start_live_view(opts, plan[0], group, say) if watch else None
    say(f"series directory: {group}")

    def work(s):
        try:
            s.run()
        except SeriesError as e:
            errors.append(str(e))
            print(f"{ME}: {e}", file=sys.stderr, flush=True)
        except Exception as e:
            errors.append(f"{s.name}: {e!r}")
            print(f"{ME}: {s.name}: {e!r}", file=sys.stderr, flush=True)

    def on_signal(signum, _frame):
        if not stop.requested:
            say(f"stopped by {signal.Signals(signum).name}: ending the games still running in order "
                f"(complete games are kept)", True)
        stop.request()

    old = {s: signal.signal(s, on_signal) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    threads = [threading.Thread(target=work, args=(s,), name=s.name) for s in series]
    for t in threads:
        t.start()
    for t in threads:
        while t.is_alive():
            t.join(0.5)
    for s, h in old.items():
        signal.signal(s, h)
    try:
        make_report()
    except SeriesError as e:
        errors.append(str(e))
    lock.close()
    if live is not None:
        say(f"live view: {live.url} stays up {watch.LINGER // 60} minutes (pid {live.pid})", True)
    say(f"results: {os.path.join(group, 'results.csv')}; report: {os.path.join(group, 'report.html')}")
    if stop.requested:
        say(f"interrupted: go on with {ME} --resume --dir {group}", True)
        return 130
    return 1 if errors else 0
