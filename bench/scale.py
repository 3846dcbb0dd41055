#!/usr/bin/python3
"""Scale benchmark: K practice games side by side on this machine, each a full
team with its own practice server (tovi-team --practice), for K = 1, 2, 4, ...
until a K misses slots or its lateness passes the bound, or time runs out;
at --speed X every game plays X times faster than real time."""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from formats import agentlog  # noqa: E402
from formats import rundir as layout  # noqa: E402
from formats import server as server_output  # noqa: E402
from formats.percentile import percentile  # noqa: E402
from formats.runrecord import GAME_LENGTH  # noqa: E402
from launch.cli import Usage, speed_cycle  # noqa: E402
STEPS_PER_GAME = GAME_LENGTH  # one step a cycle


def parse_args():
    p = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="""For each K it reports: the games that failed (the launcher's exit status), the
"Missed slot" lines of all agents, body commands beyond the first in a step
per 1000 agent-steps (in play, from the servers' summaries), the slot
lateness at the servers (the kernel's arrival stamp after the sending of the
player's sense_body, minus the slot's nominal moment 0, 1/3 or 2/3 of a
cycle; practice-server --times) median and p99, in ms and as a share of the
slot (a third of a cycle), the practice servers' step lateness (--steps)
p99, the CPU of one game (every process of it: launcher, server, agents,
output compression) and of its server alone, per 6000-cycle game and in
cores, the wall time of one game (from the launcher's start to its end), and
the machine's load (busy cores from /proc/stat, and the 1-minute load
average at the end). Lateness, CPU
and load are measured from 100 cycles after the start to 100 before the end;
below each row, where one game's CPU goes, by program. K breaks when an agent misses a slot,
a game fails or the p99 passes --break-p99; larger K are not tried then. The
largest K is the largest before that with no missed slot and a p99 within
--p99-limit.
The run's files stay in DIR: one directory per K, one run directory per game,
and results.json.""")
    p.add_argument("--games", default="1,2,4,8,16,32,64,128", help="the values of K, in order (default %(default)s)")
    p.add_argument("--speed", default="1", help="tovi-team --speed: X times faster than real time (default 1)")
    p.add_argument("--keep-going", action="store_true", help="try the next K also after missed slots (not after "
                   "failed games or a p99 over --break-p99), for the curve of missed slots over K")
    p.add_argument("--rt", action="store_true", help="run every game under chrt --rr 1 (the real-time round-robin "
                   "policy, which its agents and server inherit: root or an rtprio limit), to tell the machine's "
                   "scheduling apart from the games' own lateness")
    p.add_argument("--start-cycle", type=int, default=5400,
                   help="the games start at this cycle and play to 6000 (default %(default)s)")
    p.add_argument("--port", type=int, default=21000, help="game k (0, 1, ...) plays on port PORT + k (default %(default)s)")
    p.add_argument("--bin", help="where Tovi, Tovig and practice-server are (default: build the release preset)")
    p.add_argument("--dir", help="where the runs go (default: a fresh directory under /tmp)")
    p.add_argument("--time-limit", type=float, default=1500,
                   help="seconds: no K is started that would end after this (default %(default)s)")
    p.add_argument("--p99-limit", type=float,
                   help="ms of p99 lateness within which a K counts for the largest K (default 9 %% of the slot: "
                   "3 ms at speed 1)")
    p.add_argument("--break-p99", type=float,
                   help="ms of p99 lateness that breaks a K, so no larger K is tried (default 30 %% of the slot: "
                   "10 ms at speed 1)")
    a = p.parse_args()
    try:
        a.games = [int(k) for k in a.games.split(",")]
    except ValueError:
        p.error("--games: a list of whole numbers, such as 1,2,4")
    if not a.games or min(a.games) < 1:
        p.error("--games: every K at least 1")
    if not 0 <= a.start_cycle <= STEPS_PER_GAME - 200:
        p.error("--start-cycle: 0 to %d" % (STEPS_PER_GAME - 200))
    if not 1024 <= a.port <= 65535 - max(a.games):
        p.error("--port: the ports PORT to PORT + K - 1 must be valid")
    try:
        a.cycle_ms = speed_cycle(a.speed)
    except Usage as e:
        p.error(str(e))
    a.slot_us = a.cycle_ms * 1000 / 3
    if a.p99_limit is None:
        a.p99_limit = 0.09 * a.slot_us / 1000
    if a.break_p99 is None:
        a.break_p99 = 0.3 * a.slot_us / 1000
    return a


def build():
    for cmd in (["cmake", "--preset", "release"],
                ["cmake", "--build", "--preset", "release", "-j", "4", "--target", "Tovi", "Tovig", "practice-server"]):
        subprocess.run(cmd, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release")


def busy_jiffies():
    """(busy, total) jiffies of all cores since boot."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    idle = fields[3] + fields[4]
    total = sum(fields[:8])
    return total - idle, total


def lateness(times_path, first, last, slot_us):
    """The slot lateness in ms of every player datagram of the cycles after first up to last."""
    out = []
    try:
        with open(times_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) != 4:
                    continue
                cycle, us = int(parts[0]), int(parts[3])
                if cycle <= first or cycle > last or us < 0:
                    continue
                slot = 0 if us < slot_us else 1 if us < 2 * slot_us else 2
                out.append((us - slot * slot_us) / 1000)
    except FileNotFoundError:
        pass
    return out


def game_figures(rundir):
    """Missed slots, in-play extra body commands and agent-steps of one game."""
    missed = 0
    agents = os.path.join(rundir, layout.AGENTS)
    for n in os.listdir(agents) if os.path.isdir(agents) else []:
        counts = agentlog.agent_counts(os.path.join(agents, n))
        missed += counts["missed"] if counts else 0
    extra = steps = 0
    try:
        summary = server_output.read_summary(os.path.join(rundir, layout.SERVER_SUMMARY))
    except ValueError:
        summary = None
    for p in summary["players"].values() if summary else ():
        steps += p["steps"]
        extra += p["extra_body"] - p["extra_body_placing"]
    return missed, extra, steps


def processes():
    """pid -> (parent pid, program name, own CPU ticks, CPU ticks of its waited-for children)."""
    out = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(entry)] = (int(fields[1]), name, int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14]))
    return out


def tree(root, procs):
    """The processes of the tree under root, as processes() gives them."""
    children = {}
    for pid, (ppid, _, _, _) in procs.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in procs:
            out[pid] = procs[pid]
            todo += children.get(pid, [])
    return out


def cpu_between(before, after):
    """CPU ticks of a process tree between two snapshots, by program: each
    process's own, and as "helpers of NAME" that of the children NAME started
    and waited for in between (a child that ended has its time in its parent's)."""
    by = {}
    for pid, (_, name, own, waited) in after.items():
        _, _, own0, waited0 = before.get(pid, (0, name, 0, 0))
        by[name] = by.get(name, 0) + own - own0
        by["helpers of " + name] = by.get("helpers of " + name, 0) + waited - waited0
    for pid, (ppid, _, own, waited) in before.items():
        if pid not in after:  # ended in between: already counted in its parent's children
            parent = before.get(ppid, (0, "?", 0, 0))[1]
            by["helpers of " + parent] = by.get("helpers of " + parent, 0) - own - waited
    return by


def reached(game, cycle):
    """Whether the game's server has printed the cycle."""
    return server_output.reached(os.path.join(game["rundir"], layout.SERVER_OUT), cycle)


def watch(games, first, last, deadline):
    """Takes each game's process tree when its server prints the first and the
    last cycle of the window (one reading of /proc serves all games that got
    there since the one before), with the moment; until all are there, or
    have ended, or the deadline passed. Returns the busy jiffies at the first
    reading and at the last."""
    pending, busy = [(g, "0", first) for g in games], []
    while pending and time.monotonic() < deadline:
        due = [(g, mark, c) for g, mark, c in pending if reached(g, c)]
        if due:
            at, procs = time.monotonic(), processes()
            busy.append(busy_jiffies())
            for g, mark, c in due:
                g["snap" + mark] = (at, tree(g["proc"].pid, procs))
                pending.remove((g, mark, c))
                if mark == "0":
                    pending.append((g, "1", last))
        note_ends(games)
        pending = [(g, mark, c) for g, mark, c in pending if "end" not in g]
        time.sleep(0.2)
    return (busy[0], busy[-1]) if busy else ((0, 0), (0, 0))


def note_ends(games):
    """Stamps each game whose launcher has ended with the moment it was seen to."""
    for g in games:
        if "end" not in g and g["proc"].poll() is not None:
            g["end"] = time.monotonic()


def step_lateness(steps_path, first, last):
    """How late in ms the server began each step of the cycles after first up to last (--steps)."""
    out = []
    try:
        with open(steps_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and first < int(parts[0]) <= last:
                    out.append(int(parts[1]) / 1000)
    except FileNotFoundError:
        pass
    return out


def play(k, args, bindir, kdir):
    """Plays k games at once; returns the figures of this K."""
    os.makedirs(kdir)
    games = []
    start = time.monotonic()
    for g in range(k):
        rundir = os.path.join(kdir, "game%d" % g)
        times = os.path.join(kdir, "times%d.txt" % g)
        steps = os.path.join(kdir, "steps%d.txt" % g)
        cmd = (["chrt", "--rr", "1"] if args.rt else []) + [os.path.join(ROOT, "tovi-team"), "--practice", "--port", str(args.port + g), "--dir", rundir,
               "--bin", bindir, "--start-cycle", str(args.start_cycle), "--speed", args.speed,
               "--server-arg", "--times", "--server-arg", times, "--server-arg", "--steps", "--server-arg", steps]
        with open(os.path.join(kdir, "game%d.out" % g), "w") as out:
            games.append({"rundir": rundir, "times": times, "steps": steps, "start": time.monotonic(),
                          "proc": subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                                   start_new_session=True)})
    # The game takes (6000 - start) steps of one cycle plus the start and the end.
    steps_per_s = 1000 / args.cycle_ms
    deadline = start + (STEPS_PER_GAME - args.start_cycle) / steps_per_s + 120
    # The measured window: from 100 cycles after the start to 100 before the end.
    first, last = args.start_cycle + 100, STEPS_PER_GAME - 100
    busy0, busy1 = watch(games, first, last, deadline)
    load1 = os.getloadavg()[0]
    while True:
        note_ends(games)
        running = [g for g in games if "end" not in g]
        if not running:
            break
        if time.monotonic() > deadline:
            for g in running:
                os.killpg(g["proc"].pid, signal.SIGTERM)  # the launcher ends its agents with "quit"
            deadline = time.monotonic() + 30
        time.sleep(0.05)
    wall = time.monotonic() - start
    walls = [g["end"] - g["start"] for g in games]

    tick = os.sysconf("SC_CLK_TCK")
    late, missed, extra, agentsteps, failed, measured, steps, cpu, byprogram = [], 0, 0, 0, 0, 0, 0.0, 0.0, {}
    steplate = []
    for game in games:
        m, x, s = game_figures(game["rundir"])
        missed, extra, agentsteps = missed + m, extra + x, agentsteps + s
        late += lateness(game["times"], first, last, args.slot_us)
        steplate += step_lateness(game["steps"], first, last)
        failed += game["proc"].returncode != 0
        if "snap0" not in game or "snap1" not in game:
            continue
        (t0, tree0), (t1, tree1) = game["snap0"], game["snap1"]
        measured += 1
        steps += (t1 - t0) * steps_per_s
        for name, ticks in cpu_between(tree0, tree1).items():
            cpu += ticks / tick
            byprogram[name] = byprogram.get(name, 0) + ticks / tick
    # CPU seconds of one whole game of 6000 steps, from the rate over the windows.
    per_game = cpu / steps * STEPS_PER_GAME if steps else 0.0
    shares = {name: v / steps * STEPS_PER_GAME for name, v in byprogram.items()} if steps else {}
    return {
        "games": k,
        "failed": failed,
        "missed_slots": missed,
        "extra_body_per_1000": 1000 * extra / agentsteps if agentsteps else None,
        "sends": len(late),
        "late_p50_ms": percentile(late, 50),
        "late_p99_ms": percentile(late, 99),
        "late_p50_slot": share(percentile(late, 50), args.slot_us),
        "late_p99_slot": share(percentile(late, 99), args.slot_us),
        "step_late_p50_ms": percentile(steplate, 50),
        "step_late_p99_ms": percentile(steplate, 99),
        "cpu_per_game_s": per_game,
        "cores_per_game": per_game / (STEPS_PER_GAME / steps_per_s),
        "cpu_by_program_s": dict(sorted(shares.items(), key=lambda kv: -kv[1])),
        "busy_cores": (busy1[0] - busy0[0]) / max(1, busy1[1] - busy0[1]) * os.cpu_count(),
        "load1": load1,
        "games_measured": measured,
        "window_steps": steps,
        "wall_s": wall,
        "wall_per_game_s": sum(walls) / len(walls),
        "wall_per_game_max_s": max(walls),
    }


def share(ms, slot_us):
    """A lateness in ms as a share of the slot."""
    return None if ms is None else ms * 1000 / slot_us


def fmt(v, form):
    return "-" if v is None else format(v, form)


def us(ms):
    return None if ms is None else ms * 1000


def pct(share):
    return None if share is None else 100 * share


def main():
    args = parse_args()
    bindir = os.path.abspath(args.bin) if args.bin else build()
    for program in ("Tovi", "Tovig", "practice-server"):
        if not os.access(os.path.join(bindir, program), os.X_OK):
            sys.exit("scale: no %s in %s" % (program, bindir))
    outdir = args.dir or tempfile.mkdtemp(prefix="tovi-scale-")
    os.makedirs(outdir, exist_ok=True)
    cores = os.cpu_count()
    print("scale: %d cores, games from cycle %d to %d at speed %s (cycles of %d ms, slots of %.0f us)%s, runs in %s" % (
        cores, args.start_cycle, STEPS_PER_GAME, args.speed, args.cycle_ms, args.slot_us,
        " under chrt --rr 1" if args.rt else "", outdir))
    header = "%5s %6s %7s %10s %7s %8s %8s %6s %6s %8s %9s %8s %9s %8s %6s %6s" % (
        "K", "failed", "missed", "extra/1k", "sends", "p50_us", "p99_us", "p50_%", "p99_%", "step_p99", "cpu_s/gm",
        "cores/gm", "srv_s/gm", "wall/gm", "busy", "load1")
    print(header, flush=True)
    results, began, best, missed_before = [], time.monotonic(), None, False
    for k in args.games:
        estimate = (STEPS_PER_GAME - args.start_cycle) * args.cycle_ms / 1000 + 20
        if time.monotonic() - began + estimate > args.time_limit:
            print("scale: K = %d would pass the time limit of %.0f s; stopping" % (k, args.time_limit))
            break
        r = play(k, args, bindir, os.path.join(outdir, "k%d" % k))
        results.append(r)
        print("%5d %6d %7d %10s %7d %8s %8s %6s %6s %8s %9.1f %8.3f %9s %8.1f %6.1f %6.1f" % (
            k, r["failed"], r["missed_slots"], fmt(r["extra_body_per_1000"], ".2f"), r["sends"],
            fmt(us(r["late_p50_ms"]), ".0f"), fmt(us(r["late_p99_ms"]), ".0f"), fmt(pct(r["late_p50_slot"]), ".1f"),
            fmt(pct(r["late_p99_slot"]), ".1f"), fmt(us(r["step_late_p99_ms"]), ".0f"), r["cpu_per_game_s"],
            r["cores_per_game"], fmt(r["cpu_by_program_s"].get("practice-server"), ".1f"), r["wall_per_game_s"],
            r["busy_cores"], r["load1"]), flush=True)
        print("      one game's CPU s by program: " + ", ".join(
            "%s %.1f" % (name, v) for name, v in r["cpu_by_program_s"].items() if abs(v) >= 0.05), flush=True)
        if (r["failed"] or (r["missed_slots"] and not args.keep_going) or r["late_p99_ms"] is None
                or r["late_p99_ms"] > args.break_p99):
            print("scale: K = %d breaks (failed games, missed slots or p99 over %.1f ms)" % (k, args.break_p99))
            break
        missed_before = missed_before or r["missed_slots"] > 0
        if r["late_p99_ms"] <= args.p99_limit and not missed_before:
            best = r
    if best:
        print("scale: largest K with no missed slot and p99 <= %.1f ms: %d, %.2f games per core of this machine;"
              " one game takes %.3f cores (%.1f games per core of CPU)" % (
                  args.p99_limit, best["games"], best["games"] / cores, best["cores_per_game"],
                  1 / best["cores_per_game"]))
    with open(os.path.join(outdir, "results.json"), "w") as f:
        json.dump({"cores": cores, "start_cycle": args.start_cycle, "speed": args.speed, "rt": args.rt, "bin": bindir,
                   "results": results,
                   "largest_k": best["games"] if best else None}, f, indent=1)
    return 0 if best else 1


if __name__ == "__main__":
    sys.exit(main())
