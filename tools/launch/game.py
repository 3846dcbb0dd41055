"""One game of one or two teams: the practice server (when asked for), the
agents started in order, the progress line, the stop in order (quit, then
SIGTERM and SIGKILL), the weights kept, and the summary (text and JSON)."""
import os
import selectors
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from formats import rundir as layout
from formats import runrecord

from . import opponent, watch, weights
from .agents import Agent, signal_name
from .server import PracticeServer, udp_bound

STAGGER = 0.2  # seconds between two agents' starts (at --speed X: STAGGER / X, at least STAGGER_MIN)
STAGGER_MIN = 0.05
GRACE = 15  # seconds from "quit" to SIGTERM
KILL_AFTER = 5  # seconds from SIGTERM to SIGKILL
HEAR_WAIT = 5  # seconds after the last start for a first word from the server
# A server the launcher did not start ends the game by falling silent, or by
# time over before cycle 6000 (a shorter game): the agents then wait on.
REGISTER_WAIT = 60  # seconds a refused goalie is started again (a server in its game-over wait)
ADMIT_WAIT = 0.5  # seconds for the server's answer to the goalie's init message
RETRY_GAP = 2  # seconds between two tries
SILENT = 12  # seconds without a word from any agent (the field players print every 10 s at least)
TIME_OVER_WAIT = 2  # seconds after time over for the agents to end themselves
PACE_CYCLES, PACE_S = 40, 3  # the server's pace is judged over at least this many cycles and seconds
PACE_OFF = 0.2  # a pace further than this from the chosen speed's is said


fs = runrecord.fs


class Team:
    def __init__(self, key, name, directory, players, side=None, keep="mean", learner="greedy"):
        self.key = key  # "team", "left" or "right"
        self.learner = learner  # TOVI_LEARNER of its agents
        self.keep = keep  # the rule for the weights kept after the game (weights.RULES)
        self.name = name  # None: the agents' own default, "tovi"
        self.dir = directory
        self.side = side  # expected side, when known beforehand
        self.agents = [Agent(n, "Tovig" if n == 1 else "Tovi", self) for n in range(1, players + 2)]
        self.started = []
        self.kept = None  # weights.Kept, after the game

    @property
    def label(self):
        """The name the agents play under: without one of its own, that of
        the environment, else theirs."""
        return self.name or os.environ.get("TOVI_TEAM") or "tovi"

    def running(self):
        return sum(1 for a in self.started if not a.done)


class Game:
    def __init__(self, me, host, port, bindir, rundir, teams, practice=False, server_args=(), listen=None,
                 duration=None, here=None, watch=False):
        self.me = me
        self.host, self.port = host, port
        self.bindir = bindir
        self.rundir = rundir
        self.teams = teams
        self.practice = practice
        self.server_args = list(server_args)
        self.listen = listen
        self.duration = duration
        self.here = here
        self.watch = watch
        self.live = None  # the live view, with --watch
        self.opponent = None  # another team's command as the right side (launch.opponent), with --opponent
        self.server = None
        self.stopping = False
        self.stop_reason = ""
        self.signals = 0
        # Set by a starter that records the game (tovi-series): its end ends the game in order.
        parent = os.environ.get("TOVI_PARENT_PID", "")
        self.parent = int(parent) if parent.isdigit() else 0
        self.problems = []  # what failed besides the agents, for the last lines
        self.server_silent = False  # no agent heard from the server
        self.refused = None  # the server's error to the goalie, when it refused it to the end
        self.speed_text, self.cycle_ms = "1", 100  # --speed and the cycle length it gives
        self.lockstep = False  # the practice server's virtual clock (--lockstep) in place of the wall clock
        self.server_cycle_ms = None  # the pace of a server the launcher did not start, as the agents saw it
        self.full_time_at = None  # when an agent first showed cycle 6000 (monotonic)
        self.tty = sys.stdout.isatty()
        self.out = sys.stdout

    def say(self, text):
        self.print(f"{self.me}: {text}")

    def print(self, text, end="\n"):
        # A terminal that went away (SIGHUP) or a reader that left must not
        # keep the launcher from ending its agents in order.
        try:
            self.out.buffer.write((text + end).encode("latin-1", "replace"))
            self.out.flush()
        except OSError:
            pass

    @property
    def agents(self):
        return [a for t in self.teams for a in t.started]

    def _on_signal(self, signum, _frame):
        self.signals += 1
        if not self.stopping:
            self.stop_reason = f"stopped by {signal.Signals(signum).name}"
        self.stopping = True

    def _linebuffered(self):
        """stdbuf -oL for the field players, unless the programs carry a
        sanitizer runtime (which refuses the preloaded library of stdbuf)."""
        if not shutil.which("stdbuf"):
            return []
        if shutil.which("ldd"):
            try:
                libs = subprocess.run(["ldd", os.path.join(self.bindir, "Tovi")], capture_output=True,
                                      timeout=10).stdout
            except (OSError, subprocess.SubprocessError):
                libs = b""
            if any(b"san" in w and w.startswith(b"lib") for w in libs.split()):
                return []
        return ["stdbuf", "-oL"]

    def run(self):
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, self._on_signal)
        fifodir = tempfile.mkdtemp(prefix=f"{self.me}.")
        try:
            # Weight files newer than this were saved by the agents of this game.
            marker = os.path.join(fifodir, "started")
            open(marker, "w").close()
            since = os.stat(marker).st_mtime_ns
            code = self._play(fifodir)
            if code is not None:
                return code
            return self._end(since)
        finally:
            if self.server is not None and self.server.running():
                self.server.proc.terminate()
            # Whatever ends the launcher, its agents save their weights and end.
            for a in self.agents:
                if a.fifo_fd is not None:
                    a.quit()
            if self.opponent is not None:
                self.opponent.stop()
            shutil.rmtree(fifodir, ignore_errors=True)

    # ------------------------------------------------------------ start

    def _play(self, fifodir):
        if self.watch:
            self._start_live_view()
        self.say(f"run directory: {fs(self.rundir)}")
        self.say(f"programs from: {fs(self.bindir)}")
        self.start = time.monotonic()
        nagents = sum(len(t.agents) for t in self.teams) + (self.opponent.players if self.opponent else 0)
        if self.practice:
            speed = ["--cycle-ms", str(self.cycle_ms)] if self.cycle_ms != 100 else []
            if self.lockstep:
                speed.append("--lockstep")
            self.server = PracticeServer(self.bindir, self.rundir, self.port, nagents, speed + self.server_args,
                                         self.listen)
            status = self.server.start()
            if status is not None:
                self.say(f"the practice server did not start (status {status}):")
                try:
                    with open(os.path.join(self.rundir, "server.err"), "rb") as f:
                        sys.stderr.buffer.write(f.read())
                except OSError:
                    pass
                if self.live is not None:
                    self.live.stop()
                return 1
            self.say(f"practice server on port {self.port} (pid {self.server.pid})")

        # Set whatever the caller's environment holds, so that --speed alone decides.
        env = dict(os.environ, TOVI_CYCLE_MS=str(self.cycle_ms), TOVI_CLOCK="lockstep" if self.lockstep else "wall")
        env.pop("TOVI_CLOCK_ORDER", None)
        linebuffered = self._linebuffered()
        self.sel = selectors.DefaultSelector()
        first = True
        for team in self.teams:
            team_env = dict(env, TOVI_LEARNER=team.learner)
            if team.name is not None:
                team_env["TOVI_TEAM"] = team.name
            for a in team.agents:
                if self.stopping:
                    break
                # On the lockstep clock the server takes the agents in by their order, not by their start.
                if self.lockstep:
                    team_env = dict(team_env, TOVI_CLOCK_ORDER=str(len(self.agents) + 1))
                elif not first:
                    self._sleep(max(STAGGER_MIN, STAGGER * self.cycle_ms / 100))
                    if self.stopping:
                        break
                first = False
                if not self._start_agent(a, team, fifodir, team_env, linebuffered):
                    break
                if not self.practice and a is self.teams[0].agents[0]:
                    self._admitted(a, team, fifodir, team_env, linebuffered)
        if self.opponent is not None and not self.stopping:
            self._start_opponent()
        self.last_start = time.monotonic()
        what = f" for {self.duration_text} s" if self.duration is not None else ""
        if self.lockstep:
            what += " on the lockstep clock"
        elif self.cycle_ms != 100:
            what += f" at speed {self.speed_text} (cycles of {self.cycle_ms} ms)"
        n = len(self.agents)
        self.say(f"started {n} agent{'' if n == 1 else 's'} against {self.host}:{self.port}{what}")
        self._watch()
        return None

    def _start_agent(self, a, team, fifodir, env, linebuffered):
        try:
            a.start(self.bindir, self.host, self.port, fifodir, env, linebuffered)
        except OSError as e:
            where = f"agent {a.n}" if len(self.teams) == 1 else f"agent {a.n} of {team.label}"
            self.say(f"cannot start {where}: {e.strerror or e}")
            self.problems.append(f"{where} did not start")
            self.stopping = True
            self.stop_reason = f"{where} did not start"
            if a.fifo_fd is not None:
                os.close(a.fifo_fd)
                a.fifo_fd = None
            return False
        team.started.append(a)
        for pipe in a.pipes:
            self.sel.register(pipe, selectors.EVENT_READ, a)
        return True

    def _admitted(self, a, team, fifodir, env, linebuffered):
        """The first agent again and again while the server refuses it, as a
        server in its game-over wait does, for up to REGISTER_WAIT seconds."""
        deadline = time.monotonic() + REGISTER_WAIT
        while True:
            self._sleep(ADMIT_WAIT)
            why = a.refusal()
            if why is None or self.stopping:
                return
            if time.monotonic() >= deadline:
                self.refused = why
                self.problems.append(f"the server at {self.host}:{self.port} refused the goalie for "
                                     f"{REGISTER_WAIT} s: {why}")
                self.stopping = True
                self.stop_reason = f"the server refused the goalie for {REGISTER_WAIT} s"
                return
            if a.n == 1 and not a.refusal_said:
                self.say(f"the server at {self.host}:{self.port} refused the goalie: {why}; trying again "
                         f"every {RETRY_GAP} s for up to {REGISTER_WAIT} s")
            a.quit()
            end = time.monotonic() + GRACE
            while a.proc.poll() is None and time.monotonic() < end and not self.stopping:
                self._pump(0.05)
            if a.proc.poll() is None:
                a.signal(signal.SIGKILL)
                a.proc.wait()
            self._reap()
            team.started.remove(a)
            shutil.rmtree(a.dir, ignore_errors=True)
            os.unlink(os.path.join(fifodir, f"{team.key}-{a.n}"))
            self._sleep(RETRY_GAP)
            if self.stopping:
                return
            fresh = Agent(a.n, a.program, team)
            fresh.refusal_said = True
            team.agents[team.agents.index(a)] = fresh
            a = fresh
            if not self._start_agent(a, team, fifodir, env, linebuffered):
                return

    def _fail(self, why):
        self.say(why)
        self.problems.append(why)
        self.stopping = True
        self.stop_reason = why

    def _start_opponent(self):
        """Starts the opponent's command after the own team (which so plays on the left) and, on the
        practice server, waits until its players have joined."""
        o = self.opponent
        why = o.start()
        if why:
            self._fail(why)
            return
        self.say(f"opponent: {' '.join(shlex.quote(w) for w in o.argv)} (pid {o.proc.pid}; its output: "
                 f"{fs(os.path.join(self.rundir, opponent.OUTPUT))})")
        if self.server is None:
            return  # an official server names no players to the launcher
        ours = {t.label for t in self.teams}
        deadline = time.monotonic() + o.wait
        while not self.stopping:
            joined = o.count(ours)
            if joined is None and time.monotonic() >= deadline:
                self.say("the practice server writes no command log (--no-logs): the launcher cannot see the "
                         "opponent's players join")
                return
            joined = joined or 0
            if joined >= o.players:
                self.say(f"the opponent's {joined} players have joined")
                return
            status = o.exited()
            last = o.last_line()
            said = f" (its last line: {last})" if last else ""
            if status not in (None, 0):
                self._fail(f"the opponent command ended with status {status} when {joined} of its {o.players} "
                           f"players had joined{said}")
            elif time.monotonic() >= deadline:
                self._fail(f"the opponent started {joined} of its {o.players} players in {o.wait:g} s"
                           f"{said}")
            else:
                self._sleep(0.2)

    def _start_live_view(self):
        host = self.host
        if self.practice:
            # The practice server listens on the loopback interface unless told otherwise.
            host = self.listen if self.listen not in (None, "0.0.0.0", "::") else "127.0.0.1"
        live = watch.start(self.here, host, self.port, self.rundir)
        if isinstance(live, str):
            self.say(live)
            self.problems.append(live)
        else:
            self.live = live
            self.say(f"live view: {live.url}")

    def _sleep(self, seconds):
        """Sleeps while taking in the agents' output."""
        deadline = time.monotonic() + seconds
        while not self.stopping:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self._pump(left)

    def _pump(self, timeout):
        for key, _ in self.sel.select(timeout):
            if key.data.pump(key.fileobj) is False:
                self.sel.unregister(key.fileobj)

    # ------------------------------------------------------------ the game

    def _reap(self):
        for a in self.agents:
            if not a.done and a.proc.poll() is not None:
                for pipe in a.pipes:
                    try:
                        self.sel.unregister(pipe)
                    except (KeyError, ValueError):
                        pass
                a.finish()

    def _heard(self):
        return any(a.out.cycle is not None or a.out.init is not None for a in self.agents)

    def status_line(self):
        cycles = [int(a.out.cycle) for a in self.agents if a.out.cycle is not None and a.out.cycle.isdigit()]
        cycle = str(max(cycles)) if any(a.out.progress is not None for a in self.agents) else "-"
        server = ""
        if self.server is not None:
            self.server.read_status()
            if self.server.status_text:
                server = "  " + self.server.status_text
        if len(self.teams) == 1:
            running = f"{self.teams[0].running()}/{len(self.teams[0].started)}"
        else:
            running = " ".join(f"{t.label} {t.running()}/{len(t.started)}" for t in self.teams)
        return f"cycle {cycle}{server}  agents running {running}  {int(time.monotonic() - self.start)}s"

    def _newline(self):
        if self.tty:
            self.print("")

    def _watch(self):
        last = None
        stop_at = term_at = None
        killed_all = False
        heard = None
        while True:
            self._reap()
            if all(a.done for a in self.agents):
                break
            now = time.monotonic()
            if not self.stopping:
                if self.parent and os.getppid() != self.parent:
                    # A series that started this game was killed: nobody would record the game.
                    self.stopping = True
                    self.stop_reason = "the process that started the launcher has ended"
                elif self.server is not None and not self.server.running():
                    self.stopping = True
                    self.stop_reason = "the practice server has ended" + self._server_end()
                elif self.duration is not None and now - self.start >= self.duration:
                    self.stopping = True
                    self.stop_reason = f"the duration of {self.duration_text} s is over"
                elif self._time_over(now):
                    self.stopping = True
                    self.stop_reason = "the referee has called time over"
                elif self.opponent is not None and self.opponent.exited() not in (None, 0):
                    self._newline()
                    self._fail(f"the opponent command ended with status {self.opponent.status} during the game")
                elif self.server is None and self._full_time(now):
                    self.stopping = True
                    self.stop_reason = (f"cycle {runrecord.GAME_LENGTH} has come: the game is over, whatever "
                                        f"the server plays next")
                elif self.server is None and heard and self._silent(now):
                    self.stopping = True
                    self.stop_reason = (f"no agent has heard from the server at {self.host}:{self.port} "
                                        f"for {SILENT} s: it has ended or gone")
                    self.problems.append("the server fell silent before the end of the game")
            if self.stopping and stop_at is None:
                stop_at = now
                self._newline()
                self.say(f"{self.stop_reason}: typing quit into the agents still running")
                for a in self.agents:
                    a.quit()
            if stop_at is not None and (self.signals >= 2 or now - stop_at >= GRACE):
                if term_at is None:
                    self.say("agents still running: terminating them (their weights are not saved)")
                    for a in self.agents:
                        a.signal(signal.SIGTERM)
                    term_at = now
                elif not killed_all and now - term_at >= KILL_AFTER:
                    for a in self.agents:
                        a.signal(signal.SIGKILL)
                    killed_all = True

            if self.server is None and self.server_cycle_ms is None:
                self._judge_pace()
            for a in self.agents:
                if a.refusal() and not a.refusal_said:
                    a.refusal_said = True
                    self._newline()
                    self.say(f"the server refused agent {a.n} of {a.team.label}: {a.refusal()}")
            line = self.status_line()
            if heard is None and self._heard():
                heard = True
            elif heard is None and not self.stopping and now - self.last_start >= HEAR_WAIT:
                heard = False
                self._newline()
                if self.server is not None:
                    self.say(f"no agent has heard from the server at {self.host}:{self.port} yet: is it running there?")
                else:
                    # A server that does not answer: nothing would ever come.
                    self.stopping = True
                    self.problems.append("no agent heard from the server")
                    self.server_silent = True
                    self.stop_reason = (f"no agent has heard from the server at {self.host}:{self.port} "
                                        f"in {HEAR_WAIT} s: is it running there?")
                    if self.host in ("localhost", "127.0.0.1", "::1") and not udp_bound(self.port):
                        self.stop_reason += f" (nothing on this machine listens on UDP port {self.port})"
            if self.tty:
                self.print(f"\r{line}\033[K", end="")
            elif last is None or line.rsplit("  ", 1)[0] != last.rsplit("  ", 1)[0]:
                # Plain lines only when something but the clock has changed.
                self.print(line)
            last = line
            self._pump(0.25)
        if self.tty:
            self.print(f"\r{self.status_line()}\033[K")
        self.game_over = stop_at is None

    def _judge_pace(self):
        """The server's cycle length from the times its cycles went by in the agents' output (from
        the first cycle that moved on), once it spans enough; said when it is not the chosen speed's."""
        for a in self.agents:
            clock = a.out.clock[1:]
            if not clock:
                continue
            (t0, c0), (t, c) = clock[0], clock[-1]
            if c - c0 >= PACE_CYCLES and t - t0 >= PACE_S:
                break
        else:
            return
        self.server_cycle_ms = round(1000 * (t - t0) / (c - c0), 1)
        if abs(self.server_cycle_ms / self.cycle_ms - 1) > PACE_OFF:
            self._newline()
            fits = 100 / self.server_cycle_ms
            self.say(f"warning: the server's cycles take about {self.server_cycle_ms:.0f} ms, not the "
                     f"{self.cycle_ms} ms of --speed {self.speed_text}: the agents send in the wrong slots; "
                     f"play with --speed {fits:.3g} or start the server to match (tovi-team --help, "
                     f"'Faster games')")

    def _full_time(self, now):
        """Cycle 6000 seen TIME_OVER_WAIT ago: the agents end there by themselves, and a server that
        plays on (extra time, penalties) is no longer the team's game."""
        if self.full_time_at is None:
            if max((a.out.body_cycle or 0 for a in self.agents), default=0) >= runrecord.GAME_LENGTH or any(
                    a.out.cycle and a.out.cycle.isdigit() and int(a.out.cycle) >= runrecord.GAME_LENGTH
                    for a in self.agents):
                self.full_time_at = now
            return False
        return now - self.full_time_at >= TIME_OVER_WAIT

    def _time_over(self, now):
        said = [a.out.time_over for a in self.agents if a.out.time_over is not None]
        return bool(said) and now - min(said) >= TIME_OVER_WAIT

    def _silent(self, now):
        last = [a.out.last for a in self.agents if not a.done and a.out.last is not None]
        return bool(last) and now - max(last) >= SILENT

    def _server_end(self):
        self.server.proc.poll()
        rc = self.server.proc.returncode
        if rc is None or rc == 0:
            return ""
        if rc < 0:
            return f" (killed by {signal.Signals(-rc).name})"
        return f" (status {rc})"

    # ------------------------------------------------------------ the end

    def _end(self, since):
        if self.opponent is not None:
            # After a whole game it ends by itself as the own agents did.
            self.opponent.stop(opponent.END_SELF if self.game_over else 0)
        server_text = None
        server_summary = None
        if self.server is not None:
            server_text, bad = self.server.stop(self.game_over)
            if bad:
                name = signal_name(self.server.status)
                self.problems.append("the practice server failed: " + (
                    f"killed by {name}" if name else f"it ended with status {self.server.status}"))
            server_summary = self.server.summary()
            if server_summary is None and not bad:
                self.problems.append(f"the practice server left no readable summary in {fs(self.server.summary_path)}")
        if server_summary is not None and server_summary["score"] is not None:
            # The server's summary names every player that joined.
            for team in self.teams:
                joined = sum(1 for name, _ in server_summary["players"] if name == team.label)
                if joined < len(team.started):
                    self.problems.append(f"{team.label}: {joined} of its {len(team.started)} agents joined the game")
        for team in self.teams:
            verdicts = [(a.n, a.dir, sum(a.kicks()[:2]) if a.kicks() else 0) for a in team.started]
            team.kept = weights.keep(team.keep, team.dir, verdicts, since)
        page = self._page(server_summary)
        facts = self._facts(server_summary, server_text, page)
        record = runrecord.build(facts, self.problems)
        self.problems = record["problems"]
        text = runrecord.text(facts, record)
        try:
            layout.write_summary(self.rundir, record, text)
        except OSError as e:
            text += f"could not write the summary into {fs(self.rundir)}: {e.strerror}\n"
            self.problems.append("the summary could not be written")
        self.print(text, end="")
        if self.live is not None:
            self.say(f"live view: {self.live.url} stays up {watch.LINGER // 60} minutes for the page "
                     f"(pid {self.live.pid}; its output: {fs(self.live.out_path)})")
        if page:
            self.say(f"game page: {fs(page)}")
        if any(t["agents_failed"] for t in record["teams"]):
            self.say("some agent failed (see above)")
        for problem in self.problems:
            self.say(problem)
        return 1 if self.problems or any(t["agents_failed"] for t in record["teams"]) else 0

    def _page(self, server_summary):
        """game.html from the game log, where the viewer exists."""
        view = os.path.join(self.here, "tovi-view") if self.here else None
        log = server_summary and server_summary["game_log"]
        if not log or not view or not os.access(view, os.X_OK) or not os.path.isfile(log):
            return None
        page = os.path.join(self.rundir, "game.html")
        try:
            done = subprocess.run([view, log, "-o", page], stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=120)
        except (OSError, subprocess.SubprocessError) as e:
            self.say(f"could not make the game page: {e}")
            return None
        if done.returncode != 0 or not os.path.isfile(page):
            why = done.stderr.decode("latin-1").strip().splitlines()
            self.say("could not make the game page" + (f": {why[-1]}" if why else ""))
            return None
        return page

    def _facts(self, server_summary, server_text, page):
        """What the game left, as the run record is built from it (formats.runrecord)."""
        def agent(a):
            return {"n": a.n, "program": a.program, "unum": a.out.unum, "cycle": a.out.cycle, "init": a.out.init,
                    "ended": a.ended(), "status": a.status, "signal": a.signal_ended(), "killed": a.killed,
                    "kicks": a.kicks(),
                    "last_error": a.last_error(), "refusal": a.refusal(), "output_error": a.out.error,
                    "stderr_error": a.err.error, "unsaved": a.err.unsaved, "goals": a.out.goals,
                    "first_cycle": a.out.first_cycle, "body_cycle": a.out.body_cycle,
                    "time_over": a.out.time_over is not None}

        teams = [{"label": t.label, "side": t.side, "dir": t.dir, "learner": t.learner, "weights": t.kept.record() if t.kept else None,
                  "weights_note": t.kept.note if t.kept else None, "agents": [agent(a) for a in t.started]}
                 for t in self.teams]
        return {"host": self.host, "port": self.port, "speed_text": self.speed_text, "cycle_ms": self.cycle_ms,
                "clock": "lockstep" if self.lockstep else "wall",
                "practice": self.server is not None, "rundir": self.rundir, "page": page,
                "server_silent": self.server_silent, "refused": self.refused, "server_text": server_text,
                "server": server_summary, "server_cycle_ms": self.server_cycle_ms, "teams": teams,
                "opponent": None if self.opponent is None else {
                    "command": shlex.join(self.opponent.argv), "players": self.opponent.players,
                    "joined": len(self.opponent.joined), "status": self.opponent.status,
                    "ended_by": self.opponent.ended_by}}
