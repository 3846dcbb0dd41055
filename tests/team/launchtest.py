"""What the launcher tests share: the programs, free ports, running a
launcher, waiting for a game to reach a point, and reading what it left."""
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from formats import rundir as rundir_format  # noqa: E402
from formats import weights  # noqa: E402
BIN = None  # the directory of Tovi, Tovig and practice-server, from the command line


def main():
    """unittest's main, with the programs' directory as the first argument."""
    global BIN
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(f"usage: {sys.argv[0]} BIN_DIR [unittest options]")
    BIN = os.path.realpath(sys.argv.pop(1))
    unittest.main(verbosity=2)


def free_port():
    """A UDP port nobody on this machine has bound."""
    for _ in range(100):
        port = random.randint(20000, 49999)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("", port))
            return port
        except OSError:
            continue
        finally:
            s.close()
    raise RuntimeError("no free UDP port")


def launcher(command, *args, **kw):
    """Starts tovi-team or tovi-match; its output goes to OUT (a path) or a pipe."""
    out = kw.pop("out")
    # The teams play as the launchers name them, whatever the caller's environment says.
    kw.setdefault("env", {k: v for k, v in os.environ.items() if k != "TOVI_TEAM"})
    f = open(out, "wb")
    try:
        return subprocess.Popen([os.path.join(ROOT, command), "--bin", BIN, *map(str, args)], stdin=subprocess.DEVNULL,
                                stdout=f, stderr=subprocess.STDOUT, **kw)
    finally:
        f.close()


def wait_for(what, predicate, timeout, proc=None):
    """Waits until predicate() holds; fails the test after timeout seconds or
    when proc has ended first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        if proc is not None and proc.poll() is not None:
            raise AssertionError(f"the launcher ended (status {proc.returncode}) before {what}")
        time.sleep(0.1)
    raise AssertionError(f"not within {timeout} s: {what}")


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return b"" if "b" in mode else ""


def placed(rundir, players):
    """Every player has sent its move and its turn of the kick-off placement."""
    log = read(os.path.join(rundir, "server-commands.log"))
    return len(re.findall(r"^\d+ \S+ \d+ \((move|turn) ", log, re.M)) >= 2 * players


def summary(rundir):
    s = rundir_format.read_summary(rundir)
    if s is None:
        raise FileNotFoundError(os.path.join(rundir, rundir_format.SUMMARY_JSON))
    return s


def weights_whole(directory):
    """Both weight files complete; None, or what is wrong."""
    return weights.problem(directory)


def write_weights(directory, value):
    weights.write(directory, {name: [value] * lines for name, lines in weights.LINES.items()})


def pids(rundir):
    """The process ids the launcher wrote: the agents', the server's."""
    found = []
    for root, _, files in os.walk(rundir):
        for name in files:
            if name in ("pid", "server.pid"):
                text = read(os.path.join(root, name)).strip()
                if text.isdigit():
                    found.append(int(text))
    return found


def alive(pid):
    """Running (not a zombie)."""
    stat = read(f"/proc/{pid}/stat")
    return bool(stat) and stat.rsplit(")", 1)[1].split()[0] != "Z"


class LauncherCase(unittest.TestCase):
    """A fresh directory per test, and no process left behind."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="launcher-test.")
        self.procs = []
        self.faults_before = self.faults()

    def faults(self):
        """Failures and errors so far in this run (None when unittest does not tell)."""
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return None if result is None else len(result.failures) + len(result.errors)

    def start(self, command, *args, name="run"):
        p = launcher(command, *args, out=os.path.join(self.work, f"{name}.out"))
        self.procs.append(p)
        return p

    def output(self, name="run"):
        return read(os.path.join(self.work, f"{name}.out"), "rb").decode("latin-1")

    def finish(self, proc, timeout, name="run"):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGTERM)
            proc.wait(60)
            self.fail(f"the launcher did not end within {timeout} s:\n{self.output(name)}")

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                p.wait(60)
        left = [p for p in pids(self.work) if alive(p)]
        for p in left:
            os.kill(p, signal.SIGKILL)
        # This test failed (an error or failure of its own is recorded before tearDown).
        failed = self.faults() is None or self.faults() != self.faults_before
        if failed or os.environ.get("TEAM_TEST_KEEP"):
            print(f"\n  game directories kept in {self.work}")
        else:
            subprocess.run(["rm", "-rf", self.work])
        self.assertEqual(left, [], "processes the launcher started are left")
