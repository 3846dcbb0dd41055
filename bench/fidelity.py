#!/usr/bin/python3
"""Same game at speed: N whole practice games at --speed X and N at --speed 1,
all side by side in one run (tovi-team --practice --noise), and every figure of
tovi-stats of each game held against the range of the other set."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from formats import rundir as layout  # noqa: E402
from launch.cli import Usage, speed_cycle  # noqa: E402
from scale import game_figures  # noqa: E402
from stats import figures  # noqa: E402


def parse_args():
    p = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="""A figure is judged where every game of both sets shows it more than 10 times
(levels such as a speed always): each game's value must lie inside the range
(lowest to highest) of the other set widened by --margin. Prints a Markdown
table (figure, the range of each set, the fewest count behind it, how many
games lie outside the other set's widened range) and, per set, the wall time
of a game, its "Missed slot" lines and its body commands beyond the first in a
step per 1000 agent-steps in play. The run's directories and results.json
stay in DIR.""")
    p.add_argument("--games", type=int, default=5, help="games in each set (default %(default)s)")
    p.add_argument("--speed", default="10", help="the fast set's --speed (default %(default)s)")
    p.add_argument("--against", default="1", help="the other set's --speed (default %(default)s; the same as "
                   "--speed for a control: how often games of one speed fall outside each other's range)")
    p.add_argument("--start-cycle", type=int, default=0, help="the games start at this cycle (default 0: whole)")
    p.add_argument("--margin", type=float, default=15, help="how far a range is widened, in %% (default 15)")
    p.add_argument("--port", type=int, default=22000, help="game k plays on port PORT + k (default %(default)s)")
    p.add_argument("--bin", help="where Tovi, Tovig and practice-server are (tovi-team's default)")
    p.add_argument("--dir", help="where the runs go (default: a fresh directory under /tmp)")
    a = p.parse_args()
    try:
        speed_cycle(a.speed)
        speed_cycle(a.against)
    except Usage as e:
        p.error(str(e))
    a.sets = [("speed %s" % a.speed, a.speed), ("speed %s" % a.against, a.against)]
    if a.speed == a.against:
        a.sets = [(label + side, speed) for (label, speed), side in zip(a.sets, (" (first)", " (second)"))]
    if a.games < 1:
        p.error("--games: at least 1")
    return a


def play(args, outdir):
    """Starts both sets at once; returns {set: [(run directory, wall s)]} once all have ended."""
    games = []
    for i in range(2 * args.games):
        label, speed = args.sets[i % 2]
        rundir = os.path.join(outdir, "%s-speed%s-%d" % ("ab"[i % 2], speed, i // 2 + 1))
        cmd = [os.path.join(ROOT, "tovi-team"), "--practice", "--noise", "--speed", speed, "--port",
               str(args.port + i), "--dir", rundir, "--start-cycle", str(args.start_cycle)]
        if args.bin:
            cmd += ["--bin", args.bin]
        with open(rundir + ".out", "w") as out:
            proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        games.append((label, rundir, proc, time.monotonic()))
    done = {}
    while len(done) < len(games):
        for label, rundir, proc, start in games:
            if rundir not in done and proc.poll() is not None:
                done[rundir] = (label, time.monotonic() - start, proc.returncode)
        time.sleep(0.2)
    sets = {}
    for rundir, (label, wall, rc) in done.items():
        if rc != 0:
            print("fidelity: %s ended with status %d (see %s.out)" % (rundir, rc, rundir), file=sys.stderr)
        sets.setdefault(label, []).append((rundir, wall))
    return sets


def compare(figs, margin):
    """One row per figure: (name, {speed: (lowest, highest)}, fewest count or None, games outside, judged)."""
    speeds = list(figs)
    ranges = {s: figures.spread(figs[s]) for s in speeds}
    names = [n for n in ranges[speeds[0]]] + [n for n in ranges[speeds[1]] if n not in ranges[speeds[0]]]
    rows = []
    for name in names:
        counts = [ranges[s].get(name, (0, 0, 0))[2] for s in speeds]
        fewest = None if all(c is None for c in counts) else min(c or 0 for c in counts)
        judged = fewest is None or fewest > figures.MIN_COUNT
        outside = 0
        for s, other in ((speeds[0], speeds[1]), (speeds[1], speeds[0])):
            for game in figs[s]:
                verdicts = {n: v for n, _, _, _, v in figures.judge(ranges[other], game, margin)}
                outside += judged and verdicts.get(name) == "off"
        rows.append((name, {s: ranges[s].get(name, (0.0, 0.0, 0))[:2] for s in speeds}, fewest, outside, judged))
    return rows


def main():
    args = parse_args()
    outdir = args.dir or tempfile.mkdtemp(prefix="tovi-fidelity-")
    os.makedirs(outdir, exist_ok=True)
    load0 = os.getloadavg()[0]
    print("fidelity: %d whole games at --speed %s and %d at --speed %s side by side (--noise), from cycle %d, in %s; "
          "load %.1f" % (args.games, args.speed, args.games, args.against, args.start_cycle, outdir, load0), flush=True)
    began = time.monotonic()
    sets = play(args, outdir)
    load1 = os.getloadavg()[0]
    figs, summary = {}, {}
    for label, _ in args.sets:
        figs[label] = []
        for rundir, wall in sorted(sets.get(label, [])):
            s = layout.read_summary(rundir) or {}
            if s.get("game_log"):
                figs[label].append(figures.log_figures(s["game_log"])[0])
        walls = [w for _, w in sets.get(label, [])]
        counts = [game_figures(d) for d, _ in sorted(sets.get(label, []))]
        summary[label] = {"games": len(figs[label]), "wall_s": walls, "missed_slots": [m for m, _, _ in counts],
                          "extra_body_per_1000": [1000 * x / n if n else None for _, x, n in counts]}
    if any(len(figs[s]) < 2 for s in figs):
        sys.exit("fidelity: fewer than two whole games in a set; see the .out files in %s" % outdir)
    margin = args.margin / 100
    rows = compare(figs, margin)
    fast, slow = args.sets[0][0], args.sets[1][0]
    print("\n| figure (per 1000 cycles of play_on) | %s: range | %s: range | fewest count | games outside |"
          % (slow, fast))
    print("|---|---|---|---|---|")
    for name, r, fewest, outside, judged in rows:
        count = "level" if fewest is None else str(fewest)
        verdict = str(outside) if judged else "rare (not judged)"
        print("| %s | %.3f–%.3f | %.3f–%.3f | %s | %s |" % (name, r[slow][0], r[slow][1], r[fast][0], r[fast][1],
                                                        count, verdict))
    judged = [r for r in rows if r[4]]
    print("\nfidelity: %d figures judged, %d of them with a game outside the other set's range widened by %g %%"
          % (len(judged), sum(1 for r in judged if r[3]), args.margin))
    for label in (slow, fast):
        w = summary[label]["wall_s"]
        print("fidelity: %s: %d games, wall %.1f–%.1f s a game, missed slots %s, extra body commands per 1000 "
              "agent-steps in play %s" % (label, summary[label]["games"], min(w), max(w), summary[label]["missed_slots"],
                                          " ".join("%.1f" % x for x in summary[label]["extra_body_per_1000"] if x)))
    print("fidelity: %.0f s in all; load average %.1f at the start, %.1f at the end" % (
        time.monotonic() - began, load0, load1))
    with open(os.path.join(outdir, "results.json"), "w") as f:
        json.dump({"sets": args.sets, "games": args.games, "margin": args.margin, "per_set": summary,
                   "figures": [{"name": n, "ranges": r, "fewest": c, "outside": o, "judged": j}
                               for n, r, c, o, j in rows]}, f, indent=1)
    return 1 if any(r[3] for r in judged) else 0


if __name__ == "__main__":
    sys.exit(main())
