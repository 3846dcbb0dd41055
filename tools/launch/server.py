"""The practice server as the launchers run it: started in a session of its
own in the run directory, watched through its status lines, stopped, and
its closing summary read."""
import os
import random
import signal
import subprocess
import time

from formats import rundir as layout
from formats import server as output

from .agents import exit_status


def udp_bound(port):
    """Is a UDP port bound on this machine? (from /proc; unknown counts as no)"""
    want = f":{port:04X}"
    for name in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(name) as f:
                next(f, None)
                for line in f:
                    fields = line.split()
                    if len(fields) > 1 and fields[1].endswith(want):
                        return True
        except OSError:
            pass
    return False


def free_ports(count, lowest=20000, highest=60000):
    """The first of count consecutive UDP ports from lowest up to highest of which none is bound now
    (tried at random places), never the official server's 6000; None when no such run was found."""
    rng = random.SystemRandom()
    for _ in range(200):
        first = rng.randrange(lowest, highest - count + 1)
        if not any(udp_bound(p) for p in range(first, first + count)):
            return first
    return None


def supports(binary, option):
    """Whether the practice server's --help names an option."""
    try:
        out = subprocess.run([binary, "--help"], capture_output=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return False
    return option.encode() in out


class PracticeServer:
    def __init__(self, bindir, rundir, port, players, args, listen=None):
        self.binary = os.path.join(bindir, "practice-server")
        self.dir = rundir
        self.port = port
        self.summary_path = os.path.join(rundir, layout.SERVER_SUMMARY)
        self.command = [self.binary, "--port", str(port), "--players", str(players), "--log", layout.SERVER_COMMANDS,
                        output.SUMMARY_OPTION, self.summary_path]
        if supports(self.binary, "--log-dir"):
            self.command += ["--log-dir", rundir]
        if listen is not None:
            self.command += ["--listen", listen]
        self.command += args
        self.proc = None
        self.out_path = os.path.join(rundir, layout.SERVER_OUT)
        self.offset = 0
        self.partial = b""
        self.status_text = None  # "score L-R  MODE" of its latest status line
        self.cycle = None
        self.status = None
        self.how = None

    def start(self):
        """Starts it and waits until it listens; None, or what went wrong."""
        with open(self.out_path, "wb") as out, open(os.path.join(self.dir, layout.SERVER_ERR), "wb") as err:
            self.proc = subprocess.Popen(self.command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err, start_new_session=True)
        with open(os.path.join(self.dir, layout.SERVER_PID), "w") as f:
            f.write(f"{self.proc.pid}\n")
        # The agents' init messages must find the server listening.
        for _ in range(100):
            if udp_bound(self.port) or self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if self.proc.poll() is not None:
            self.status = exit_status(self.proc.returncode)
            return self.status
        return None

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def read_status(self):
        """Takes in the status lines written since the last call."""
        try:
            with open(self.out_path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return
        self.offset += len(data)
        text = self.partial + data
        end = text.rfind(b"\n")
        self.partial = text[end + 1 :]
        for line in text[: end + 1].split(b"\n"):
            seen = output.status(line.decode("latin-1"))
            if seen:
                self.cycle = seen[0] if seen[0] is not None else self.cycle
                self.status_text = seen[1]

    def wait_end(self, seconds):
        deadline = time.monotonic() + seconds
        while self.running() and time.monotonic() < deadline:
            time.sleep(0.1)
        return not self.running()

    def stop(self, game_over):
        """Ends it; returns the text for the summary and whether it failed."""
        try:
            return self._stop(game_over)
        finally:
            _remove(os.path.join(self.dir, layout.SERVER_PID))

    def _stop(self, game_over):
        if game_over:
            # At the end of a game the server exits by itself shortly after the agents.
            self.wait_end(5)
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
            if not self.wait_end(5):
                self.proc.kill()
            self.proc.wait()
            self.status = exit_status(self.proc.returncode)
            self.how = "launcher"
            return f"stopped by the launcher (status {self.status})", False
        self.proc.wait()
        self.status = exit_status(self.proc.returncode)
        self.how = "itself"
        return f"ended by itself (status {self.status})", self.status != 0

    def summary(self):
        """Its closing summary (formats.server.read_summary), None when it wrote none or one that
        cannot be read."""
        try:
            return output.read_summary(self.summary_path)
        except ValueError:
            return None


def _remove(path):
    """A pid file goes once its process has ended: the number may soon be another's."""
    try:
        os.remove(path)
    except OSError:
        pass
