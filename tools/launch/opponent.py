"""Another team as the opponent (--opponent CMD): its command with {host} and {port} filled in, run
without a shell in a session of its own, its players counted as the practice server logs their init
messages, and its whole session ended in order at the end (SIGTERM, then SIGKILL)."""
import os
import re
import shlex
import signal
import subprocess
import time

OUTPUT = "opponent.out"  # its standard output and error, in the run directory
JOIN_WAIT = 20  # seconds for all its players to join, by default (the practice server kicks off after 30)
COMMAND_LOG = "incomplete.rcl"  # the practice server's command log while the game runs
_INIT = re.compile(rb"^[0-9]+,[0-9]+\tRecv (.+)_([0-9]+): \(init ")
END_SELF = 10  # seconds it has at the end of a whole game to end by itself
END_WAIT = 25  # seconds from SIGTERM to SIGKILL: another launcher ends its agents in order first


class OpponentError(Exception):
    pass


def command(text, host, port):
    """The argument list of CMD, {host} and {port} replaced within each word (nothing else is
    interpreted: a value cannot become another word or a shell command); OpponentError when CMD
    cannot be split into words."""
    try:
        words = shlex.split(text)
    except ValueError as e:
        raise OpponentError(f"--opponent: cannot split '{text}' into words: {e}") from None
    if not words:
        raise OpponentError("--opponent: the command is empty")
    return [w.replace("{host}", host).replace("{port}", str(port)) for w in words]


class Opponent:
    def __init__(self, text, players, host, port, rundir, wait=JOIN_WAIT):
        self.text = text
        self.wait = wait  # seconds for its players to join
        self.argv = command(text, host, port)
        self.players = players  # how many players it is to start
        self.rundir = rundir
        self.proc = None
        self.status = None
        self.joined = set()  # (team, unum) of its players the server took in
        self.offset = 0
        self.partial = b""
        self.ended_by = None  # "itself" or "launcher"

    def start(self):
        """Starts it; None, or why it could not start."""
        out = open(os.path.join(self.rundir, OUTPUT), "wb")
        try:
            self.proc = subprocess.Popen(self.argv, cwd=self.rundir, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        except OSError as e:
            return f"the opponent command {self.argv[0]} cannot be started: {e.strerror or e}"
        finally:
            out.close()
        return None

    def exited(self):
        """Its exit status once the command itself has ended (its players may play on), else None."""
        if self.proc is not None and self.status is None and self.proc.poll() is not None:
            self.status = self.proc.returncode if self.proc.returncode >= 0 else 128 - self.proc.returncode
        return self.status

    def count(self, ours):
        """Takes in the init messages the practice server's command log (written out at every step)
        took in since the last call from teams not named in ours; returns how many of its players
        have joined, None without the log (the server writes none with --no-logs)."""
        try:
            with open(os.path.join(self.rundir, COMMAND_LOG), "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return None
        self.offset += len(data)
        text = self.partial + data
        end = text.rfind(b"\n")
        self.partial = text[end + 1:]
        for line in text[: end + 1].split(b"\n"):
            m = _INIT.match(line)
            if m and m.group(1).decode("latin-1") not in ours:
                self.joined.add((m.group(1).decode("latin-1"), int(m.group(2))))
        return len(self.joined)

    def last_line(self):
        try:
            with open(os.path.join(self.rundir, OUTPUT), "rb") as f:
                lines = [x.strip() for x in f.read()[-4096:].decode("latin-1").splitlines() if x.strip()]
        except OSError:
            return None
        return lines[-1] if lines else None

    def stop(self, wait=0):
        """Ends its whole session: what is left after wait seconds gets SIGTERM, and SIGKILL after
        END_WAIT seconds more."""
        if self.proc is None:
            return
        deadline = time.monotonic() + wait
        while self._alive() and time.monotonic() < deadline:
            time.sleep(0.1)
        if self._alive():
            self.ended_by = self.ended_by or "launcher"
            self._signal(signal.SIGTERM)
            deadline = time.monotonic() + END_WAIT
            while self._alive() and time.monotonic() < deadline:
                time.sleep(0.1)
            if self._alive():
                self._signal(signal.SIGKILL)
                deadline = time.monotonic() + 5
                while self._alive() and time.monotonic() < deadline:
                    time.sleep(0.1)
        self.ended_by = self.ended_by or "itself"
        self.exited()

    def _signal(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except OSError:
            pass

    def _alive(self):
        """Whether anything of its session is left (the command or what it started)."""
        self.exited()
        try:
            os.killpg(self.proc.pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        # A zombie leader keeps the group alive until reaped: the poll above reaps it.
        return True
