#!/usr/bin/python3
"""A match's CPU per agent and missed slots for both teams beside a single
team's: tovi-team --practice and tovi-match --practice played side by side
(the same load on the machine) from the same cycle to the end of the game.
CPU is read from /proc between the first sample after cycle N + 100 and the
agent's last sample; missed slots from the agents' logs (summary.json).

Usage: bench/match_figures.py [--bin DIR] [--start-cycle N] [--keep]
"""
import argparse
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tests", "team"))
import launchtest as lt  # noqa: E402
from formats import rundir as layout  # noqa: E402
from formats.runrecord import GAME_LENGTH  # noqa: E402
from formats import server as server_output  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    f = lt.read(f"/proc/{pid}/stat").rsplit(")", 1)[-1].split()
    return int(f[11]) + int(f[12]) if len(f) > 12 else None


class Sampler(threading.Thread):
    """CPU per agent of the team directories of one run, once the game is in play."""

    def __init__(self, proc, rundir, teams, start_cycle):
        super().__init__(daemon=True)
        self.proc, self.rundir, self.teams, self.after = proc, rundir, teams, start_cycle + 100
        self.first, self.last = {}, {}

    def run(self):
        while self.proc.poll() is None:
            if server_output.reached(os.path.join(self.rundir, layout.SERVER_OUT), self.after):
                now = time.monotonic()
                for team, d in self.teams:
                    for n in range(1, 12):
                        pid = lt.read(os.path.join(layout.agent_dir(d, n), "pid")).strip()
                        ticks = cpu_ticks(int(pid)) if pid.isdigit() else None
                        if ticks is not None:
                            self.first.setdefault((team, n), (now, ticks))
                            self.last[(team, n)] = (now, ticks)
            time.sleep(0.5)

    def share(self, key):
        """Per cent of one core, or None."""
        if key not in self.first:
            return None
        (t0, c0), (t1, c1) = self.first[key], self.last[key]
        return 100 * (c1 - c0) / HZ / (t1 - t0) if t1 > t0 else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default=os.path.join(lt.ROOT, "build", "release"))
    ap.add_argument("--start-cycle", type=int, default=5000)
    ap.add_argument("--keep", action="store_true")
    o = ap.parse_args()
    lt.BIN = os.path.realpath(o.bin)
    work = tempfile.mkdtemp(prefix="match-figures.")
    single, match = os.path.join(work, "team"), os.path.join(work, "match")
    common = ["--practice", "--start-cycle", o.start_cycle]
    runs = [("single", single, [("tovi", single)], lt.launcher(
                "tovi-team", *common, "--port", lt.free_port(), "--dir", single, out=single + ".out")),
            ("match", match, [("tovi", os.path.join(match, "left")), ("tovi2", os.path.join(match, "right"))],
             lt.launcher("tovi-match", *common, "--port", lt.free_port(), "--dir", match, out=match + ".out"))]
    samplers = []
    for _, d, teams, p in runs:
        s = Sampler(p, d, teams, o.start_cycle)
        s.start()
        samplers.append(s)
    for (_, _, _, p), s in zip(runs, samplers):
        p.wait()
        s.join()
    cycles = GAME_LENGTH - o.start_cycle - 100
    print(f"CPU per agent (% of one core) and missed slots per 1000 cycles, cycles {o.start_cycle + 100}-{GAME_LENGTH}:")
    print("run     team    goalie CPU  field CPU mean (max)  missed slots (per 1000 cycles)  status")
    for (what, d, teams, p), s in zip(runs, samplers):
        try:
            summary = {t["name"]: t for t in lt.summary(d)["teams"]}
        except (OSError, ValueError):
            summary = {}
        for team, _ in teams:
            goalie = s.share((team, 1))
            field = [x for x in (s.share((team, n)) for n in range(2, 12)) if x is not None]
            missed = summary.get(team, {}).get("missed_slots")
            text = (f"{what:6s}  {team:6s}  {goalie if goalie is not None else float('nan'):9.2f}  "
                    f"{sum(field) / len(field) if field else float('nan'):9.2f} "
                    f"({max(field) if field else float('nan'):.2f})       "
                    f"{missed if missed is not None else '-'} ({1000 * (missed or 0) / cycles:.2f})"
                    f"                    launcher {p.returncode}")
            print(text)
    if o.keep:
        print(f"runs kept in {work}")
    else:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
