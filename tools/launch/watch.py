"""The live view beside a game (--watch of the launchers and of tovi-series):
tovi-view --live started in a session of its own, so that it outlives the game
for a while and the page keeps its link to the recorded game."""
import os
import shutil
import subprocess
import time

from formats import rundir as layout

LINGER = 300  # seconds the view stays up after the last game it showed
START_WAIT = 10  # seconds for the view to print its address


class LiveView:
    def __init__(self, proc, url, out_path):
        self.proc, self.url, self.out_path = proc, url, out_path

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def start(here, host, port, directory, wait=60):
    """Starts the live view of the server at host:port, its output in
    `directory` (live-view.out, its pid in live-view.pid); it links the recorded
    pages of games below `directory`. Returns a LiveView, or a text saying what
    went wrong."""
    view = os.path.join(here, "tovi-view")
    out_path = os.path.join(directory, layout.LIVE_VIEW_OUT)
    # At a lower priority than the game, which it must never slow down.
    nice = ["nice", "-n", "10"] if shutil.which("nice") else []
    command = nice + [view, "--live", f"{host}:{port}", "--follow", "--wait", str(wait), "--linger", str(LINGER),
               "--records", directory]
    try:
        with open(out_path, "wb") as out:
            proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        with open(os.path.join(directory, layout.LIVE_VIEW_PID), "w") as f:
            f.write(f"{proc.pid}\n")
    except OSError as e:
        return f"the live view did not start: {e.strerror or e}"
    deadline = time.monotonic() + START_WAIT
    while time.monotonic() < deadline:
        try:
            with open(out_path, "rb") as f:
                first = f.readline().decode("latin-1")
        except OSError:
            first = ""
        if first.startswith("http://") and first.endswith("\n"):
            return LiveView(proc, first.strip(), out_path)
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    LiveView(proc, None, out_path).stop()
    try:
        with open(out_path, "rb") as f:
            why = f.read().decode("latin-1").strip().splitlines()
    except OSError:
        why = []
    return "the live view did not start" + (f": {why[-1]}" if why else "")
