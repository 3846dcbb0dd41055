#!/usr/bin/python3
"""Soak: many short practice games in a row through tovi-team, each from the
weights the one before kept. After every game: the kept pair is whole and the
next game's agents load it without a word, no process the launcher started is
left, every output is complete. During every game it samples /proc (peak and
current resident memory, open descriptors) of the launcher, the server and
every agent, and at the end checks that none of them grows across the games.

Usage: tests/team/soak.py BIN_DIR [--games N] [--start-cycle C] [--keep]
"""
import argparse
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import launchtest as lt

sys.path.insert(0, os.path.join(lt.ROOT, "tools"))
from gamelog import rcg  # noqa: E402

ROLES = ("launcher", "server", "goalie", "field")
FIGURES = ("hwm", "rss", "fds")  # checked for growth; then CPU seconds, reported
HZ = os.sysconf("SC_CLK_TCK")


def proc_figures(pid):
    """(VmHWM kB, VmRSS kB, open descriptors, CPU seconds) of a live process, or None."""
    status = lt.read(f"/proc/{pid}/status")
    stat = lt.read(f"/proc/{pid}/stat").rsplit(")", 1)[-1].split()
    m = dict(re.findall(r"^(VmHWM|VmRSS):\s+(\d+) kB", status, re.M))
    try:
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None
    if len(m) < 2 or len(stat) < 13:
        return None
    return int(m["VmHWM"]), int(m["VmRSS"]), fds, (int(stat[11]) + int(stat[12])) / HZ


class Sampler(threading.Thread):
    """The largest figures of each role while the launcher runs."""

    def __init__(self, launcher, rundir):
        super().__init__(daemon=True)
        self.launcher, self.rundir = launcher, rundir
        self.top = {r: [0, 0, 0, 0] for r in ROLES}

    def roles(self):
        found = {self.launcher.pid: "launcher"}
        server = lt.read(os.path.join(self.rundir, "server.pid")).strip()
        if server.isdigit():
            found[int(server)] = "server"
        for n in range(1, 12):
            pid = lt.read(os.path.join(self.rundir, "agents", str(n), "pid")).strip()
            if pid.isdigit():
                found[int(pid)] = "goalie" if n == 1 else "field"
        return found

    def run(self):
        while self.launcher.poll() is None:
            for pid, role in self.roles().items():
                got = proc_figures(pid)
                if got:
                    self.top[role] = [max(a, b) for a, b in zip(self.top[role], got)]
            time.sleep(0.5)


def check_game(rundir, previous):
    """What is wrong with a finished game, as a list of texts."""
    wrong = []
    try:
        s = lt.summary(rundir)
    except (OSError, ValueError) as e:
        return [f"no summary.json: {e}"]
    if not s["complete"]:
        wrong.append("the game did not reach its end")
    for a in s["teams"][0]["agents"]:
        if (a["ended"], a["status"], a["last_cycle"]) != ("itself", 0, 6000):
            wrong.append(f"agent {a['n']}: ended {a['ended']}, status {a['status']}, last cycle {a['last_cycle']}")
    problem = lt.weights_whole(rundir)
    if problem:
        wrong.append(problem)
    left = [p for p in lt.pids(rundir) if lt.alive(p)]
    if left:
        wrong.append(f"processes left: {left}")
    for n in range(1, 12):
        d = os.path.join(rundir, "agents", str(n))
        try:
            with gzip.open(os.path.join(d, "stdout.gz")) as f:
                stdout = f.read()
        except (OSError, EOFError) as e:
            wrong.append(f"agent {n}: stdout.gz is not whole: {e}")
            continue
        # Loaded both files of the weights the game before kept, without a word.
        if previous and len(re.findall(rb"^.ppnat fil[12] f.r l.ssning$", stdout, re.M)) != 2:
            wrong.append(f"agent {n}: did not load both weight files")
        if b"KickNeural" in lt.read(os.path.join(d, "stderr"), "rb"):
            wrong.append(f"agent {n}: complained about its weights")
        if not lt.read(os.path.join(d, "progress")).rstrip().endswith("turn 6000"):
            wrong.append(f"agent {n}: its progress does not end at cycle 6000")
    server = lt.read(os.path.join(rundir, "server.out"))
    if not re.search(r"^summary score \d+-\d+ cycle 6000$", server, re.M) or "summary server cpu" not in server:
        wrong.append("server.out lacks the server's summary")
    for key in ("game_log", "command_log"):
        if s[key] and not os.path.isfile(s[key]):
            wrong.append(f"{key} {s[key]} is missing")
    if s["game_log"] and os.path.isfile(s["game_log"]):
        try:
            game = rcg.read(s["game_log"])
            if game.truncated or not game.result or not game.frames or game.frames[-1].time != 6000:
                wrong.append(f"game log: {game.truncated or 'no result, or the last frame is not at cycle 6000'}")
        except rcg.GameLogError as e:
            wrong.append(f"game log: {e}")
    elif not s["game_log"]:
        wrong.append("no game log")
    if not s["page"] or not os.path.getsize(s["page"]):
        wrong.append("no game page")
    if os.path.exists(os.path.join(rundir, "incomplete.rcg")):
        wrong.append("the game log was left as incomplete.rcg")
    if not re.search(r"^weights: .*(--keep mean|no agent changed the starting weights)", lt.read(os.path.join(rundir, "summary.txt")),
                     re.M):
        wrong.append("summary.txt does not name the kept weights")
    return wrong


def growth(figures):
    """Roles and figures that grow: the last games' largest above the first games'."""
    k = max(1, len(figures) // 4)
    grown = []
    for role in ROLES:
        for i, name in enumerate(FIGURES):
            first = max(g[role][i] for g in figures[:k])
            last = max(g[role][i] for g in figures[-k:])
            # Memory: beyond 5 % and 256 kB (a page cache's or allocator's wobble); descriptors: any.
            limit = first if name == "fds" else first * 1.05 + 256
            if last > limit:
                grown.append(f"{role} {name}: {first} in the first {k} games, {last} in the last {k}")
    return grown


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("bin")
    ap.add_argument("--games", type=int, default=20)
    ap.add_argument("--start-cycle", type=int, default=5950)
    ap.add_argument("--keep", action="store_true", help="keep the game directories")
    o = ap.parse_args()
    lt.BIN = os.path.realpath(o.bin)
    work = tempfile.mkdtemp(prefix="soak.")
    figures, failures, previous = [], 0, None
    print(f"soak: {o.games} games from cycle {o.start_cycle} in {work}")
    print("game  result  seconds  score   peak memory (VmHWM, MB) / open descriptors / CPU s")
    print("                               launcher         server           goalie           field (largest)")
    for g in range(1, o.games + 1):
        rundir = os.path.join(work, f"game{g:02d}")
        args = ["--practice", "--port", lt.free_port(), "--start-cycle", o.start_cycle, "--dir", rundir]
        if previous:
            args += ["--weights", previous]
        began = time.monotonic()
        p = lt.launcher("tovi-team", *args, out=os.path.join(work, f"game{g:02d}.out"))
        sampler = Sampler(p, rundir)
        sampler.start()
        try:
            rc = p.wait(600)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = p.wait()
        sampler.join()
        took = time.monotonic() - began
        wrong = ([] if rc == 0 else [f"the launcher exited with status {rc}"]) + check_game(rundir, previous)
        figures.append(sampler.top)
        try:
            t = lt.summary(rundir)["teams"][0]
            score = f"{t['score_for']}-{t['score_against']}"
        except (OSError, ValueError, KeyError, IndexError):
            score = "?"
        cells = "  ".join(f"{sampler.top[r][0] / 1024:5.2f}/{sampler.top[r][2]:<3d}/{sampler.top[r][3]:4.2f}"
                          for r in ROLES)
        print(f"{g:4d}  {'ok' if not wrong else 'FAIL':6s}  {took:7.1f}  {score:6s}  {cells}", flush=True)
        for w in wrong:
            print(f"      {w}")
        failures += bool(wrong)
        previous = rundir
    grown = growth(figures)
    for w in grown:
        print(f"grows: {w}")
    with open(os.path.join(work, "figures.json"), "w") as f:
        json.dump(figures, f)
    for role in ROLES:
        hwm = [g[role][0] for g in figures]
        rss = [g[role][1] for g in figures]
        fds = [g[role][2] for g in figures]
        cpu = sum(g[role][3] for g in figures) / len(figures)
        print(f"{role:8s}  VmHWM {min(hwm)}-{max(hwm)} kB  VmRSS {min(rss)}-{max(rss)} kB  "
              f"descriptors {min(fds)}-{max(fds)}  CPU {cpu:.2f} s a game (largest process)")
    if failures or grown or o.keep:
        print(f"game directories kept in {work}")
    else:
        shutil.rmtree(work)
    passed = o.games - failures
    print(f"soak: {passed} passed, {failures} failed" + (", memory or descriptors grow" if grown else ""))
    return 1 if failures or grown else 0


if __name__ == "__main__":
    sys.exit(main())
