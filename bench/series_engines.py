#!/usr/bin/python3
"""Series as jobs through each engine, timed: GNU parallel on this machine with 1, 2 and 4 job slots,
over ssh on two hosts with 2 slots each, and a one-node Slurm array with 2 and 4 tasks at a time (the ssh hosts
and the Slurm cluster are the cluster tests' own daemons); then the cost of a job to each engine,
from jobs of a stand-in game of half a second. Prints a line per run and the figures as JSON."""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "series"))
import test_cluster as cluster  # noqa: E402

SERIES = os.path.join(ROOT, "tovi-series")
STANDIN_S = "0.5"  # the stand-in server's game: as short as it plays one


def timed(cmd, env, done=None):
    t0 = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)}: status {p.returncode}\n{p.stdout[-2000:]}\n{p.stderr[-2000:]}")
    if done:
        cluster.wait_for("the gather job", done, 3600)
    return time.monotonic() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("bin", help="where Tovi, Tovig and practice-server are (build/release, build/dev)")
    ap.add_argument("--series", type=int, default=8)
    ap.add_argument("--games", type=int, default=3)
    ap.add_argument("--cycles", type=int, default=500)
    ap.add_argument("--speed", default="10")
    ap.add_argument("--overhead-jobs", type=int, default=16)
    ap.add_argument("--overhead-only", action="store_true", help="only the cost of a job to each engine")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="series-engines.")
    ssh, slurm = cluster.OverSsh, cluster.OnSlurm
    ssh.setUpClass()
    figures = {}
    try:
        slurm.setUpClass()
        try:
            def game_args(bin_dir, games, cycles):
                return ["--quiet", "--bin", os.path.abspath(bin_dir), "--games", str(games), "--noise",
                        "--server-arg", "--no-logs", "--speed", a.speed, "--port-base",
                        str(random.randrange(20000, 30000, 10))] + (["--cycles", str(cycles)] if cycles else [])

            def over(name, hosts, args, jobs):
                path = os.path.join(work, name + ".hosts")
                with open(path, "w") as f:
                    f.write(hosts)
                out = os.path.join(ssh.out_parent, name)
                env = dict(os.environ, PARALLEL_HOME=os.path.join(ssh.work, "parallel"), STANDIN_GAME_S=STANDIN_S)
                return timed([SERIES, "--sshloginfile", path, "--ssh", f"ssh -F {ssh.work}/ssh.conf", "--jobs",
                              str(jobs), "--return", "--dir", out] + args, env)

            def on_slurm(name, at_once, args, jobs):
                out = os.path.join(slurm.work, name)
                env = dict(slurm.env, STANDIN_GAME_S=STANDIN_S)
                gathered = os.path.join(out, "slurm", "gather.out")
                # The node has 4 CPUs: tasks of 4 // at_once CPUs each run at_once at a time.
                return timed([SERIES, "--slurm", "--jobs", str(jobs), "--slurm-args",
                              f"--partition=tovi --cpus-per-task={4 // at_once}", "--dir", out] + args, env,
                             done=lambda: "gathered" in cluster.text(gathered))

            play = game_args(a.bin, a.games, a.cycles)
            n = a.series
            for k in () if a.overhead_only else (1, 2, 4):
                figures[f"local {k}"] = over(f"local{k}", f"{k}/:\n", play, n)
                print(f"{n} series x {a.games} games of {a.cycles} cycles at {a.speed}x, {k} job slots here: "
                      f"{figures[f'local {k}']:.0f} s", flush=True)
            if not a.overhead_only:
                figures["ssh 2+2"] = over("ssh", "2/a\n2/b\n", play, n)
                print(f"the same over ssh, 2 slots on each of 2 hosts: {figures['ssh 2+2']:.0f} s", flush=True)
            for k in () if a.overhead_only else (2, 4):
                figures[f"slurm {k}"] = on_slurm(f"slurm{k}", k, play, n)
                print(f"the same as a Slurm array, {k} tasks at a time: {figures[f'slurm {k}']:.0f} s", flush=True)
            # The cost of a job: jobs of one short stand-in game, one at a time.
            quick = game_args(os.path.join(ROOT, "tests", "series", "stand-in"), 1, None) + ["--players", "1"]
            m = a.overhead_jobs
            here = over("q-local", "1/:\n", quick, m)
            there = over("q-ssh", "1/b\n", quick, m)
            queued = on_slurm("q-slurm", 1, quick, m)
            figures["job here s"] = here / m
            figures["job over ssh, extra s"] = (there - here) / m
            figures["job on slurm, extra s"] = (queued - here) / m
            print(f"{m} jobs of a stand-in game, one at a time: here {here / m:.2f} s a job; over ssh (staging, "
                  f"return) {figures['job over ssh, extra s']:+.2f} s a job; on Slurm "
                  f"{figures['job on slurm, extra s']:+.2f} s a job", flush=True)
        finally:
            slurm.tearDownClass()
    finally:
        ssh.tearDownClass()
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({k: round(v, 2) for k, v in figures.items()}))


if __name__ == "__main__":
    main()
