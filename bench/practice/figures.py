#!/usr/bin/python3
"""The practice server's figures with a whole team playing: its CPU without
logs, with the game log and command log (plain and gzip), and with the logs
and 8 monitors watching, side by side in one run on adjacent ports; and the
game log's bytes per 1000 cycles, plain and gzip.

Each variant plays the same stretch of a game (the last --cycles cycles) with
the team's goalie and ten field players from --bin, all at the same time, so
that the shared machine's load falls on all alike. CPU per game is the
server's own CPU (its summary line) scaled to 6000 cycles.

    bench/practice/figures.py [--bin build/release] [--port 22600] [--cycles 1000]
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from formats.runrecord import GAME_LENGTH  # noqa: E402

VARIANTS = [
    ("no logs", ["--no-logs"], 0),
    ("logs", [], 0),
    ("logs, gzip", ["--log-compression"], 0),
    ("logs, 8 monitors", [], 8),
]


def start_team(bindir, port, rundir):
    procs = []
    for n in range(11):
        d = os.path.join(rundir, f"agent{n + 1}")
        os.makedirs(d)
        program = os.path.join(bindir, "Tovig" if n == 0 else "Tovi")
        procs.append(subprocess.Popen([program, "127.0.0.1", str(port)], cwd=d, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.05)
    return procs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(rig.ROOT, "build", "release"))
    ap.add_argument("--port", type=int, default=22600)
    ap.add_argument("--cycles", type=int, default=1000, help="cycles played (the end of a game)")
    ap.add_argument("--keep", action="store_true", help="keep the runs' directories")
    a = ap.parse_args()
    for program in ("Tovi", "Tovig"):
        if not os.access(os.path.join(a.bin, program), os.X_OK):
            raise SystemExit(f"no {program} in {a.bin}")
    workdir = tempfile.mkdtemp(prefix="practice-figures-")
    servers, teams, monitors = [], [], []
    try:
        for k, (name, args, nmon) in enumerate(VARIANTS):
            rundir = os.path.join(workdir, f"run{k}")
            port = a.port + k
            servers.append(rig.start_server(a.bin, port, rundir, [
                "--players", "11", "--wait", "20", "--start-cycle", str(GAME_LENGTH - a.cycles), "--log-dir", ".", *args]))
            for _ in range(nmon):
                m = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                m.bind(("127.0.0.1", 0))
                m.sendto(b"(dispinit version 5)\0", ("127.0.0.1", port))
                m.setblocking(False)
                monitors.append(m)
            teams.append(start_team(a.bin, port, rundir))
        print(f"playing {a.cycles} cycles in {len(VARIANTS)} games side by side "
              f"(about {a.cycles // 10 + 10} s) ...", flush=True)
        frames = 0
        while any(s.poll() is None for s in servers):
            for m in monitors:
                try:
                    while True:
                        m.recv(65536)
                        frames += 1
                except BlockingIOError:
                    pass
            time.sleep(0.02)
        for team in teams:
            for p in team:
                try:
                    p.communicate(b"quit\n", timeout=10)
                except (subprocess.TimeoutExpired, BrokenPipeError, ValueError):
                    p.kill()
        print(f"{'variant':18} {'cpu s':>6} {'cpu s/game':>10} {'cycles':>6} {'rcg bytes/1000 cycles':>22}")
        for k, (name, _, nmon) in enumerate(VARIANTS):
            found = rig.summary(os.path.join(workdir, f"run{k}"))
            size = ""
            if found['game_log']:
                size = f"{os.path.getsize(found['game_log']) * 1000 / a.cycles:22.0f}"
            print(f"{name:18} {found['cpu_s']:6.2f} {found['cpu_s'] * GAME_LENGTH / a.cycles:10.1f} "
                  f"{found['cycle']:6} {size}")
        print(f"monitor frames received: {frames} by 8 monitors")
        if a.keep:
            print(f"runs kept in {workdir}")
    finally:
        for s in servers:
            if s.poll() is None:
                s.terminate()
        for team in teams:
            for p in team:
                if p.poll() is None:
                    p.kill()
        if not a.keep:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
