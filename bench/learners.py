#!/usr/bin/python3
"""The figures of the learner experiment (docs/learning.md) from two gathered series directories: one-team
series of both learners with their baselines, and matches against the frozen self, some with --swap-sides.
One figure per series; intervals over series (Student's t within an arm, Welch's between two); smallest
effects. Usage: bench/learners.py ONE_TEAM_DIR MATCH_DIR"""
import csv
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from series.intervals import difference_interval, mean_interval, smallest_effect  # noqa: E402

W = 10  # games compared at each end of a series


def load(top):
    series = {}
    with open(os.path.join(top, "results.csv"), newline="") as f:
        for r in csv.DictReader(f):
            if r["status"] == "complete":
                series.setdefault(r["series"], []).append(r)
    for g in series.values():
        g.sort(key=lambda r: int(r["game"]))
    return series


def own_side(top, name):
    """The own team's side in a gathered series: from the options of the run that played it."""
    with open(os.path.join(top, name.split("/")[0], "series.json")) as f:
        return json.load(f)["options"].get("own_side", "l")


def pooled(games, prefix="own_"):
    g = sum(int(r[prefix + "good"] or 0) for r in games)
    n = g + sum(int(r[prefix + "bad"] or 0) for r in games)
    return g / n if n else None


def goals(games, key=None):
    if key:
        return sum(int(r[key]) for r in games) / len(games)
    return sum(int(r["goals_for"]) - int(r["goals_against"]) for r in games) / len(games)


def figures(top, group):
    """{arm: [one dict of figures per series with 2 W games or more]}; group(name, games) names the arm."""
    out = {}
    for name, games in load(top).items():
        if len(games) < 2 * W:
            continue
        first, last = games[:W], games[-W:]
        out.setdefault(group(name, games), []).append({
            "first": pooled(first), "last": pooled(last), "change": pooled(last) - pooled(first),
            "opp_first": pooled(first, "opp_"), "opp_last": pooled(last, "opp_"),
            "gd_first": goals(first), "gd_last": goals(last), "gd_change": goals(last) - goals(first),
            "for": goals(last, "goals_for"), "against": goals(last, "goals_against")})
    return out


def shown(m, points):
    scale, fmt = (100, "{:+.1f}") if points else (1, "{:+.2f}")
    return f"{fmt.format(scale * m[0])} ({fmt.format(scale * m[1])} to {fmt.format(scale * m[2])})"


def smallest(m, points):
    return f"{(100 if points else 1) * smallest_effect((m[2] - m[1]) / 2):.{1 if points else 2}f}"


def within(arm, key, points=True):
    return shown(mean_interval([s[key] for s in arm]), points)


def between(a, b, key, points=True):
    d = difference_interval([s[key] for s in a], [s[key] for s in b])
    return f"{shown(d, points)}, smallest {smallest(d, points)}"


def one_team(top):
    arms = figures(top, lambda name, g: (g[0]["kind"], g[0]["learner"]))
    for learner in ("greedy", "bandit"):
        mine, base = arms[("learning", learner)], arms[("frozen", learner)]
        print(f"{learner}: {len(mine)} series, its baseline {len(base)}")
        print(f"  good share, change from games 1-{W} to the last {W}: {within(mine, 'change')}; the baseline's "
              f"{within(base, 'change')}; against it {between(mine, base, 'change')}")
        print(f"  good share, the last {W} games, against the baseline: {between(mine, base, 'last')} "
              f"({100 * mean_interval([s['last'] for s in mine])[0]:.1f} % against "
              f"{100 * mean_interval([s['last'] for s in base])[0]:.1f} %)")
        print(f"  goal difference a game, the last {W} games: {within(mine, 'gd_last', False)}; against the "
              f"baseline {between(mine, base, 'gd_last', False)}; goals for / against "
              f"{mean_interval([s['for'] for s in mine])[0]:.2f} / {mean_interval([s['against'] for s in mine])[0]:.2f}, "
              f"the baseline's {mean_interval([s['for'] for s in base])[0]:.2f} / "
              f"{mean_interval([s['against'] for s in base])[0]:.2f}")
    print(f"bandit against greedy, good share of the last {W} games: "
          f"{between(arms[('learning', 'bandit')], arms[('learning', 'greedy')], 'last')}")


def matches(top):
    arms = figures(top, lambda name, g: g[0]["learner"])
    for learner in ("greedy", "bandit"):
        mine = arms[learner]
        print(f"{learner}: {len(mine)} series; goal difference a game: games 1-{W} {within(mine, 'gd_first', False)}, "
              f"the last {W} {within(mine, 'gd_last', False)}, change {within(mine, 'gd_change', False)} (smallest "
              f"{smallest(mean_interval([s['gd_change'] for s in mine]), False)}); good share change "
              f"{within(mine, 'change')}, the last {W} games {100 * mean_interval([s['last'] for s in mine])[0]:.1f} % "
              f"(the opponent's {100 * mean_interval([s['opp_last'] for s in mine])[0]:.1f} %)")
    for key, points in (("gd_last", False), ("gd_change", False), ("change", True)):
        print(f"bandit against greedy, {key}: {between(arms['bandit'], arms['greedy'], key, points)}")
    sides = figures(top, lambda name, g: own_side(top, name))
    for side, mine in sorted(sides.items()):
        print(f"own team on side {side}: {len(mine)} series; good share games 1-{W} "
              f"{100 * mean_interval([s['first'] for s in mine])[0]:.1f} %, the last {W} "
              f"{100 * mean_interval([s['last'] for s in mine])[0]:.1f} % (the opponent's "
              f"{100 * mean_interval([s['opp_last'] for s in mine])[0]:.1f} %); goal difference games 1-{W} "
              f"{within(mine, 'gd_first', False)}, the last {W} {within(mine, 'gd_last', False)}")
    if len(sides) == 2:
        print(f"own team on the left against the right, good share games 1-{W}: "
              f"{between(sides['l'], sides['r'], 'first')}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.rsplit("Usage: ", 1)[1])
    print("== one team")
    one_team(sys.argv[1])
    print("== against the frozen self")
    matches(sys.argv[2])
