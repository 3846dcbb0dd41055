"""The practice server as the launchers run it: started in a session of its
own in the run directory, watched through its status lines, stopped, and
its summary lines read."""
import os
import signal
import subprocess
import time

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
        self.command = [self.binary, "--port", str(port), "--players", str(players), "--log", "server-commands.log"]
        if supports(self.binary, "--log-dir"):
            self.command += ["--log-dir", rundir]
        if listen is not None:
            self.command += ["--listen", listen]
        self.command += args
        self.proc = None
        self.out_path = os.path.join(rundir, "server.out")
        self.offset = 0
        self.partial = b""
        self.status_text = None  # "score L-R  MODE" of its latest status line
        self.cycle = None
        self.status = None
        self.how = None

    def start(self):
        """Starts it and waits until it listens; None, or what went wrong."""
        with open(self.out_path, "wb") as out, open(os.path.join(self.dir, "server.err"), "wb") as err:
            self.proc = subprocess.Popen(self.command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err, start_new_session=True)
        with open(os.path.join(self.dir, "server.pid"), "w") as f:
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
            w = line.decode("latin-1").split()
            if len(w) >= 6 and w[0] == "cycle" and w[2] == "score":
                self.status_text = f"score {w[3]}  {w[5]}"
                if w[1].isdigit():
                    self.cycle = int(w[1])

    def wait_end(self, seconds):
        deadline = time.monotonic() + seconds
        while self.running() and time.monotonic() < deadline:
            time.sleep(0.1)
        return not self.running()

    def stop(self, game_over):
        """Ends it; returns the text for the summary and whether it failed."""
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
        """Its summary lines: {"players": {(team, unum): {...}}, "score": (l, r),
        "cycle": C, "game_log": path, "command_log": path}."""
        result = {"players": {}, "score": None, "cycle": None, "game_log": None, "command_log": None}
        try:
            with open(self.out_path, "rb") as f:
                lines = f.read().decode("latin-1").splitlines()
        except OSError:
            return result
        for line in lines:
            w = line.split()
            if len(w) < 3 or w[0] != "summary":
                continue
            if w[1] == "score" and len(w) >= 5 and w[3] == "cycle":
                left, _, right = w[2].partition("-")
                if left.isdigit() and right.isdigit():
                    result["score"] = (int(left), int(right))
                if w[4].isdigit():
                    result["cycle"] = int(w[4])
            elif w[1] in ("game-log", "command-log"):
                path = line.split(None, 2)[2]
                result[w[1].replace("-", "_")] = os.path.join(self.dir, path)
            elif len(w) >= 4 and w[2].isdigit() and w[3] in ("l", "r"):
                fields = {"side": w[3], "goalie": "goalie" in w[4:5]}
                rest = w[5:] if fields["goalie"] else w[4:]
                for k in range(0, len(rest) - 1, 2):
                    if rest[k + 1].lstrip("-").isdigit():
                        fields[rest[k]] = int(rest[k + 1])
                result["players"][(w[1], int(w[2]))] = fields
        return result
