"""One agent process: its own directory and session, "quit" typed into a FIFO
the launcher holds open, its standard output compressed as it comes with
its progress lines picked out, and how it ended."""
import collections
import os
import re
import shutil
import signal
import subprocess
import time
import zlib

from formats import agentlog, rundir, weights

PROGRESS = agentlog.PROGRESS
# The referee's time over as the goalie echoes it, and as a field player
# prints its split (the goalie writes in large blocks, a field player by line).
TIME_OVER = (b"referee time_over", b"eventtype time_ove\n")
REFUSED = b": the server refused the player: "  # on the agent's standard error
_INIT = re.compile(rb"\(init ([lr]) ([0-9]{1,2}) ")
# What the goalie echoes of the server's words: the referee's goals and the cycle of each body message.
_GOAL = re.compile(rb"referee goal_([lr])_([0-9]{1,4})\b")
_BODY = re.compile(rb"\(sense_body ([0-9]{1,6}) ")
_ERROR = re.compile(rb"\(error [^()]{1,80}\)")


def exit_status(returncode):
    """As a shell reports it: 128 + the signal for a process a signal ended."""
    return 128 - returncode if returncode < 0 else returncode


class Output:
    """The agent's standard output: gzip -1 into stdout.gz, its progress lines
    into progress, and the side and number of an echoed init reply."""

    def __init__(self, directory):
        self.gz = open(os.path.join(directory, "stdout.gz"), "wb")
        self.zip = zlib.compressobj(1, zlib.DEFLATED, 31)
        self.progress_path = os.path.join(directory, "progress")
        self.progress = None
        self.tail = b""
        self.init = None  # (side, unum) once an init reply went by
        self.refused = None  # an error the server answered before any init reply
        self.unum = None
        self.cycle = None
        self.error = None  # the first failed write
        self.last = None  # when it last wrote (monotonic): the goalie writes for every datagram
        self.time_over = None  # when the referee's time_over went by (monotonic)
        self.goals = {"l": 0, "r": 0}  # the referee's goals as heard (goal_l_N: the left's Nth)
        self.first_cycle = None  # the first cycle it saw (a body message, else a progress line)
        self.body_cycle = None  # the latest cycle of a body message it echoed
        self.clock = []  # (when, cycle) as the server's cycles went by, for its pace (the first minute)

    def _write(self, f, data):
        if self.error is None:
            try:
                f.write(data)
            except OSError as e:
                self.error = e.strerror

    def feed(self, data):
        self.last = time.monotonic()
        self._write(self.gz, self.zip.compress(data))
        text = self.tail + data
        if self.time_over is None and any(t in text for t in TIME_OVER):
            self.time_over = self.last
        end = text.rfind(b"\n")
        if end < 0:
            self.tail = text[-4096:]
            return
        whole, self.tail = text[: end + 1], text[end + 1 :][-4096:]
        for m in _GOAL.finditer(whole):
            side, n = m.group(1).decode(), int(m.group(2))
            self.goals[side] = max(self.goals[side], n)
        bodies = _BODY.findall(whole)
        if bodies:
            self._saw(int(bodies[0]))
            self._saw(int(bodies[-1]))
            self.body_cycle = max(self.body_cycle or 0, int(bodies[-1]))
        if self.init is None:
            m = _INIT.search(whole)
            if m:
                self.init = (m.group(1).decode(), int(m.group(2)))
            elif self.refused is None:
                m = _ERROR.search(whole)
                if m:
                    self.refused = m.group(0).decode("latin-1")
        if PROGRESS not in whole:
            return
        if self.progress is None:
            self.progress = open(self.progress_path, "ab")
        for line in whole.split(b"\n"):
            seen = agentlog.progress(line)
            if seen:
                self._write(self.progress, line + b"\n")
                self.unum = seen[0] or self.unum
                self.cycle = seen[1] or self.cycle
                if seen[1] and seen[1].isdigit():
                    self._saw(int(seen[1]))
        if self.error is None:
            try:
                self.progress.flush()
            except OSError as e:
                self.error = e.strerror

    def _saw(self, cycle):
        if self.first_cycle is None:
            self.first_cycle = cycle
        if len(self.clock) < 1000 and (not self.clock or cycle > self.clock[-1][1]):
            self.clock.append((self.last, cycle))

    def close(self):
        self._write(self.gz, self.zip.flush())
        for f in (self.gz, self.progress):
            if f is None:
                continue
            try:
                f.close()
            except OSError as e:
                self.error = self.error or e.strerror


class Errors:
    """The agent's standard error: into stderr, with its last lines and the
    lines about weights not saved kept at hand (a full disk loses the file)."""

    def __init__(self, directory):
        self.file = open(os.path.join(directory, "stderr"), "wb")
        self.tail = b""
        self.last = collections.deque(maxlen=8)
        self.unsaved = []
        self.refused = None  # the server's refusal, as the agent names it
        self.error = None

    def feed(self, data):
        if self.error is None:
            try:
                self.file.write(data)
                self.file.flush()
            except OSError as e:
                self.error = e.strerror
        lines = (self.tail + data).split(b"\n")
        self.tail = lines.pop()[-4096:]
        for line in lines:
            self.line(line)

    def line(self, line):
        text = line[:4096].decode("latin-1")
        self.last.append(text)
        if b"not saved" in line and len(self.unsaved) < 4:
            self.unsaved.append(text)
        if REFUSED in line and self.refused is None:
            self.refused = text.split(REFUSED.decode(), 1)[1]

    def close(self):
        if self.tail:
            self.line(self.tail)
        try:
            self.file.close()
        except OSError as e:
            self.error = self.error or e.strerror


class Agent:
    def __init__(self, n, program, team):
        self.n = n
        self.program = program
        self.team = team
        self.dir = rundir.agent_dir(team.dir, n)
        self.log = agentlog.log_name(program)
        self.proc = None
        self.fifo_fd = None
        self.out = None
        self.err = None
        self.status = None
        self.quit_sent = False
        self.killed = False
        self.refusal_said = False

    def start(self, bindir, host, port, fifodir, env, linebuffered):
        os.makedirs(self.dir)
        for f in weights.NAMES:
            src = os.path.join(self.team.dir, f)
            if os.path.isfile(src):
                shutil.copy2(src, os.path.join(self.dir, f))
        fifo = os.path.join(fifodir, f"{self.team.key}-{self.n}")
        os.mkfifo(fifo, 0o600)
        # Open for reading and writing: no wait for the reader, and writing
        # never fails while the agent lives.
        self.fifo_fd = os.open(fifo, os.O_RDWR)
        stdin = os.open(fifo, os.O_RDONLY)
        command = [os.path.join(bindir, self.program), host, str(port)]
        if self.program == "Tovi":
            command = linebuffered + command
        self.out = Output(self.dir)
        self.err = Errors(self.dir)
        try:
            self.proc = subprocess.Popen(command, cwd=self.dir, stdin=stdin, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, start_new_session=True, env=env)
        finally:
            os.close(stdin)
        self.pipes = {self.proc.stdout: self.out, self.proc.stderr: self.err}
        for pipe in self.pipes:
            os.set_blocking(pipe.fileno(), False)
        with open(os.path.join(self.dir, "pid"), "w") as f:
            f.write(f"{self.proc.pid}\n")

    @property
    def done(self):
        return self.status is not None

    def pump(self, pipe):
        """Reads what the agent wrote to one pipe; False at its end, None when
        nothing is waiting."""
        try:
            data = os.read(pipe.fileno(), 1 << 16)
        except BlockingIOError:
            return None
        except OSError:
            data = b""
        if data:
            self.pipes[pipe].feed(data)
            return True
        return False

    def finish(self):
        """After the agent's exit: the rest of its output, then its status."""
        for pipe, sink in self.pipes.items():
            while self.pump(pipe):
                pass
            pipe.close()
            sink.close()
        self.status = exit_status(self.proc.returncode)
        try:
            os.remove(os.path.join(self.dir, "pid"))  # the number may soon be another process's
        except OSError:
            pass
        tmp = os.path.join(self.dir, "status.new")
        try:
            with open(tmp, "w") as f:
                f.write(f"{self.status}\n")
            os.replace(tmp, os.path.join(self.dir, "status"))
        except OSError:
            pass
        os.close(self.fifo_fd)
        self.fifo_fd = None

    def quit(self):
        if self.done or self.quit_sent:
            return
        try:
            os.write(self.fifo_fd, b"quit\n")
        except OSError:
            pass
        self.quit_sent = True

    def signal(self, sig):
        if self.done:
            return
        try:
            # The whole group of its own session: anything it started goes too.
            os.killpg(self.proc.pid, sig)
            self.killed = True
        except OSError:
            pass

    # What its files say at the end.
    def kicks(self):
        """(good, bad, per kind [(good, bad)] * 3, missed slots), None without a log."""
        c = agentlog.counts(os.path.join(self.dir, self.log))
        return c and (c["good"], c["bad"], c["kinds"], c["missed"])

    def ended(self):
        """How it ended: "signal" (the launcher's or another's), "quit" (after the launcher's quit)
        or "itself"."""
        if self.killed or self.proc.returncode < 0:
            return "signal"
        return "quit" if self.quit_sent else "itself"

    def signal_ended(self):
        """The name of the signal that ended it, None when it exited."""
        rc = self.proc.returncode
        try:
            return signal.Signals(-rc).name if rc is not None and rc < 0 else None
        except ValueError:
            return f"signal {-rc}"

    def refusal(self):
        """The server's error to its init message: as the agent said it on
        standard error at once, or as the goalie echoed it (at the end)."""
        if self.out.init is not None:
            return None
        return self.err.refused or self.out.refused

    def last_error(self):
        return self.err.last[-1] if self.err.last else None


def signal_name(status):
    try:
        return signal.Signals(status - 128).name if status > 128 else None
    except ValueError:
        return None
