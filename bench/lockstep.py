#!/usr/bin/python3
"""Lockstep benchmark: whole practice games on the practice server's lockstep
clock (tovi-team --practice --lockstep), K side by side for each K given, and
for comparison games at --speed X on the wall clock. For each set it reports
the wall time of a game (from the launcher's start to its end), the CPU of a
game (every process of it: launcher, server, agents), games per core-hour
(3600 / CPU seconds of a game), the missed slots, and whether every game
was complete. --one-core pins the first set's games to one core (taskset),
so that a game's wall time there is that of one core."""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from formats import rundir as layout  # noqa: E402
from launch.cli import free_port  # noqa: E402
from scale import build, game_figures  # noqa: E402


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--games", default="1,8,16", help="the values of K for lockstep games (default %(default)s)")
    p.add_argument("--against-speed", help="also one game at --speed X on the wall clock, for comparison")
    p.add_argument("--one-core", type=int, metavar="CPU", help="the first set's games pinned to this core")
    p.add_argument("--start-cycle", type=int, default=0, help="the games start at this cycle (default 0: whole games)")
    p.add_argument("--bin", help="where Tovi, Tovig and practice-server are (default: build the release preset)")
    p.add_argument("--dir", help="where the runs go (default: a fresh directory under /tmp)")
    a = p.parse_args()
    a.games = [int(k) for k in a.games.split(",") if k]
    return a


def play_set(a, bindir, where, k, clock, pin=None):
    """K games side by side; (walls, cpu of all, missed, complete)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    procs = []
    for i in range(k):
        d = os.path.join(where, f"game{i}")
        cmd = [os.path.join(ROOT, "tovi-team"), "--practice", "--bin", bindir, "--dir", d,
               "--port", str(free_port(True)), "--start-cycle", str(a.start_cycle)] + clock
        if pin is not None:
            cmd = ["taskset", "-c", str(pin)] + cmd
        out = open(os.path.join(where, f"game{i}.out"), "wb")
        procs.append((d, time.monotonic(), subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)))
        out.close()
    walls, miss, complete = [], 0, True
    for d, began, proc in procs:
        rc = proc.wait()
        walls.append(time.monotonic() - began)
        miss += game_figures(d)[0]
        summary = layout.read_summary(d)
        complete = complete and rc == 0 and summary is not None and summary.get("complete")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return walls, cpu, miss, complete


def main():
    a = parse_args()
    bindir = os.path.realpath(a.bin) if a.bin else build()
    where = a.dir or tempfile.mkdtemp(prefix="lockstep-bench.")
    os.makedirs(where, exist_ok=True)
    cycles = 6000 - a.start_cycle
    sets = [(f"lockstep, {k} side by side" + (f", on core {a.one_core}" if a.one_core is not None and i == 0 else ""),
             k, ["--lockstep"], a.one_core if i == 0 else None) for i, k in enumerate(a.games)]
    if a.against_speed:
        sets.append((f"--speed {a.against_speed}, 1 game", 1, ["--speed", a.against_speed], None))
    print(f"{cycles}-cycle games; runs in {where}")
    print(f"{'set':40} {'wall s a game (mean, max)':>26} {'CPU s a game':>13} {'games/core-hour':>16} "
          f"{'missed slots':>13} complete")
    for n, (label, k, clock, pin) in enumerate(sets):
        d = os.path.join(where, f"set{n}")
        os.makedirs(d)
        walls, cpu, miss, complete = play_set(a, bindir, d, k, clock, pin)
        per = cpu / k
        print(f"{label:40} {sum(walls) / k:12.1f} {max(walls):12.1f} {per:13.1f} {3600 / per:16.0f} {miss:13d} "
              f"{'yes' if complete else 'NO'}", flush=True)
    load = os.getloadavg()[0]
    print(f"load average at the end: {load:.1f} ({os.cpu_count()} cores)")


if __name__ == "__main__":
    main()
