"""learning.png and report.html of a series directory, from the rows of its results.csv.

The verdict comes from the spread between series: each series gives one figure (its change from
its first games to its last, its share in the last games), and the intervals are over those
figures; a game's own Wilson interval is drawn but never judged on."""
import base64
import html
import datetime
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

from . import why  # noqa: E402
from .intervals import difference_interval, mean_interval, pooled_window, smallest_effect, wilson  # noqa: E402

WINDOW = 5
RULES = ("mean", "most", "last")
BASELINE = ("frozen", "", "greedy")
LEARNERS = ("greedy", "bandit")
FONT = 13  # points, for a figure shown at its own size on the page
DPI = 100


def _int(v):
    try:
        return int(v)
    except (TypeError, ValueError):
        return None


def arm_of(row):
    """(kind, keep rule, learner): the learning series by their rule and learner, each learner's
    baseline as one arm."""
    learner = row.get("learner") or "greedy"
    return ("frozen", "", learner) if row["kind"] == "frozen" else ("learning", row.get("keep") or "", learner)


def baseline_of(arm):
    """The baseline an arm is compared with: the one of its learner."""
    return ("frozen", "", arm[2])


def is_baseline(arm):
    return arm[0] == "frozen"


def arm_label(arm):
    learner = "" if arm[2] == "greedy" else f", --learner {arm[2]}"
    if is_baseline(arm):
        return f"baseline{learner} (from zero each game)" if learner else "baseline (every game from zero weights)"
    return (f"learning, --keep {arm[1]}" if arm[1] else "learning (weights carried on)") + learner


def arms_in(series):
    """The arms that have series, by learner: its learning ones in the order of the rules, then its
    baseline."""
    have = {a for a, _ in series.values()}

    def order(a):
        return (LEARNERS.index(a[2]) if a[2] in LEARNERS else len(LEARNERS), is_baseline(a),
                RULES.index(a[1]) if a[1] in RULES else -1)
    return sorted(have, key=order)


def by_series(rows):
    """{series name: (arm, [complete rows in game order])}."""
    out = {}
    for r in rows:
        if r["status"] != "complete":
            continue
        out.setdefault(r["series"], (arm_of(r), []))[1].append(r)
    for _, games in out.values():
        games.sort(key=lambda r: int(r["game"]))
    return out


def curve(games, window):
    goods = [_int(r["own_good"]) or 0 for r in games]
    judged = [(_int(r["own_good"]) or 0) + (_int(r["own_bad"]) or 0) for r in games]
    return {"game": [int(r["game"]) for r in games], "good": goods, "judged": judged,
            "share": [g / n if n else None for g, n in zip(goods, judged)],
            "ci": [wilson(g, n) for g, n in zip(goods, judged)],
            "avg": pooled_window(goods, judged, window),
            "diff": [(_int(r["goals_for"]) - _int(r["goals_against"]))
                     if _int(r["goals_for"]) is not None and _int(r["goals_against"]) is not None else None
                     for r in games],
            "distinct": [_int(r.get("own_distinct_kicks")) for r in games]}


def _mean_curve(curves, key):
    """Per game number: (game, mean, low, high) of key over the series that played it."""
    games = sorted({g for c in curves for g in c["game"]})
    out = []
    for g in games:
        vals = [c[key][c["game"].index(g)] for c in curves if g in c["game"]]
        mi = mean_interval(vals)
        if mi:
            out.append((g,) + mi)
    return out


def _legend(ax):
    """Below the plot, never on the data."""
    if ax.get_legend_handles_labels()[0]:
        ax.legend(fontsize=FONT - 2, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=1, frameon=False)


def _empty(ax, text):
    ax.text(0.5, 0.5, text, ha="center", va="center", transform=ax.transAxes, color="grey", fontsize=FONT - 1)


def _band(ax, m, colour, label):
    band = [p for p in m if p[2] is not None]
    if band:
        ax.fill_between([p[0] for p in band], [p[2] for p in band], [p[3] for p in band], color=colour,
                        alpha=0.2, label=label)


def _panel_share(ax, curves, window, baseline):
    ax.set_ylabel("good share of judged kicks")
    if not curves:
        _empty(ax, "no complete game yet")
        return
    if baseline:
        m = _mean_curve(baseline, "avg")
        ax.plot([p[0] for p in m], [p[1] for p in m], color="grey", ls="--", lw=1.5, label="baseline, its mean")
    if len(curves) == 1:
        c = curves[0]
        pts = [(g, s, ci) for g, s, ci in zip(c["game"], c["share"], c["ci"]) if s is not None]
        if pts:
            # The bounds hold the share between them, so no bar is negative; max() guards the rounding.
            ax.errorbar([p[0] for p in pts], [p[1] for p in pts],
                        yerr=[[max(0.0, p[1] - p[2][0]) for p in pts], [max(0.0, p[2][1] - p[1]) for p in pts]],
                        fmt="o", ms=4, color="tab:blue", ecolor="lightsteelblue", capsize=2,
                        label="per game, 95 % Wilson interval (a picture, not a test)")
        ax.plot(c["game"], c["avg"], color="tab:red", lw=2, label=f"moving average ({window} games, pooled)")
    else:
        for c in curves:
            ax.plot(c["game"], c["avg"], color="tab:blue", alpha=0.2, lw=1)
        m = _mean_curve(curves, "avg")
        ax.plot([p[0] for p in m], [p[1] for p in m], color="tab:red", lw=2,
                label=f"mean of {len(curves)} series' moving averages ({window} games)")
        _band(ax, m, "tab:red", "95 % interval over the series")
        ax.plot([], [], color="tab:blue", alpha=0.4, label="each series")


def _panel_goals(ax, curves):
    ax.set_ylabel("goal difference")
    ax.axhline(0, color="black", lw=0.8)
    ax.yaxis.set_major_locator(MaxNLocator(integer=True))
    have = [c for c in curves if any(d is not None for d in c["diff"])]
    if not have:
        _empty(ax, "no score (no agent heard the referee)" if curves else "no complete game yet")
        return
    if len(have) == 1:
        pts = [(g, d) for g, d in zip(have[0]["game"], have[0]["diff"]) if d is not None]
        ax.bar([p[0] for p in pts], [p[1] for p in pts], color="tab:green", alpha=0.6)
        # A dot for every game, so that a draw (a bar of height 0) shows too.
        ax.plot([p[0] for p in pts], [p[1] for p in pts], "o", color="darkgreen", ms=4, label="per game")
    else:
        for c in have:
            ax.plot(c["game"], c["diff"], color="tab:green", alpha=0.2, lw=1)
        m = _mean_curve(have, "diff")
        ax.plot([p[0] for p in m], [p[1] for p in m], color="darkgreen", lw=2, label=f"mean of {len(have)} series")
        _band(ax, m, "darkgreen", "95 % interval over the series")


def _panel_distinct(ax, curves):
    ax.set_ylabel("kicks the kept network\nchooses (of 14)")
    ax.set_ylim(0, 14.5)
    ax.yaxis.set_major_locator(MaxNLocator(integer=True))
    have = [c for c in curves if any(d is not None for d in c["distinct"])]
    if not have:
        _empty(ax, "not recorded")
        return
    m = _mean_curve(have, "distinct")
    for c in have:
        ax.plot(c["game"], c["distinct"], color="tab:purple", alpha=0.2, lw=1)
    ax.plot([p[0] for p in m], [p[1] for p in m], color="indigo", lw=2, marker="o", ms=3,
            label=f"mean of {len(have)} series")


def figure(rows, path, window):
    fig = draw(rows, window)
    tmp = path + ".new.png"
    fig.savefig(tmp, dpi=DPI)
    plt.close(fig)
    os.replace(tmp, path)


def draw(rows, window):
    """The learning figure (share, goal difference, kicks chosen; a column per arm), not yet saved."""
    series = by_series(rows)
    arms = arms_in(series) or [("learning", "", "greedy"), BASELINE]
    curves = {a: [curve(g, window) for k, g in series.values() if k == a] for a in arms}
    plt.rcParams.update({"font.size": FONT})
    fig, axes = plt.subplots(3, len(arms), figsize=(5.6 * len(arms), 14), sharex=True, squeeze=False)
    for col, arm in enumerate(arms):
        axes[0][col].set_title(arm_label(arm), fontsize=FONT + 1)
        _panel_share(axes[0][col], curves[arm], window, curves.get(baseline_of(arm), []) if not is_baseline(arm) else [])
        _panel_goals(axes[1][col], curves[arm])
        _panel_distinct(axes[2][col], curves[arm])
        axes[2][col].set_xlabel("game")
        axes[2][col].xaxis.set_major_locator(MaxNLocator(integer=True))
        for row in range(3):
            axes[row][col].grid(alpha=0.3)
            axes[row][col].xaxis.set_tick_params(labelbottom=True)
            _legend(axes[row][col])
    # The shares: 0 to 1 with room for a whole dot at either end; the goals: whole goals, at least
    # one either way (a row of draws would otherwise get ticks of hundredths).
    for row, clip, least in ((0, (-0.04, 1.04), None), (1, (None, None), 1.5)):
        lo = min(a.get_ylim()[0] for a in axes[row])
        hi = max(a.get_ylim()[1] for a in axes[row])
        if least is not None:
            lo, hi = min(lo, -least), max(hi, least)
        for a in axes[row]:
            a.set_ylim(lo if clip[0] is None else max(clip[0], lo), hi if clip[1] is None else min(clip[1], hi))
    fig.tight_layout(h_pad=2.0)
    return fig


def _pooled(c, sl):
    n = sum(c["judged"][sl])
    return sum(c["good"][sl]) / n if n else None


def _first_last(series, arm, window, measure):
    """Per series of an arm with 2 × `window` games: (measure of its first `window`
    games, measure of its last), where both are defined."""
    out = []
    for a, games in series.values():
        if a != arm or len(games) < 2 * window:
            continue
        c = curve(games, window)
        first, last = measure(c, slice(0, window)), measure(c, slice(-window, None))
        if first is not None and last is not None:
            out.append((first, last))
    return out


def changes(series, arm, window):
    """Per series of an arm: the pooled share of its last `window` games minus that of its first."""
    return [last - first for first, last in _first_last(series, arm, window, _pooled)]


def _mean_diff(c, sl):
    d = [x for x in c["diff"][sl] if x is not None]
    return sum(d) / len(d) if d else None


def goal_changes(series, arm, window):
    """Per series of an arm: (mean goal difference of its last `window` games minus that of its first,
    mean goal difference of its last `window` games)."""
    return [(last - first, last) for first, last in _first_last(series, arm, window, _mean_diff)]


def last_shares(series, arm, window, upto):
    """Per series of an arm: the pooled share of games upto-window+1..upto."""
    out = []
    for a, games in series.values():
        if a == arm and len(games) >= upto:
            out.append(_pooled(curve(games[:upto], window), slice(-window, None)))
    return [x for x in out if x is not None]


def _pts(x):
    return f"{100 * x:+.1f}"


def _interval(lo, hi):
    return f"95 % interval {_pts(lo)} to {_pts(hi)}"


def _seen(lo, hi, what_up, what_down):
    if lo <= 0 <= hi:
        return (f"not visible within the noise; the smallest effect this run shows 4 times in 5 is "
                f"{100 * smallest_effect((hi - lo) / 2):.1f} points")
    return what_up if lo > 0 else what_down


def verdicts(series, window):
    """Plain sentences, one paragraph per learning arm, on what the series show."""
    arms = arms_in(series)
    learning = [a for a in arms if not is_baseline(a)]
    if not learning:
        return ["No learning series yet."]
    upto = min((len(g) for _, g in series.values()), default=0)
    out = []
    for arm in learning:
        base = baseline_of(arm)
        base_last = last_shares(series, base, window, upto) if upto >= window else []
        base_changes = changes(series, base, window)
        name = arm_label(arm)
        d = changes(series, arm, window)
        if not d:
            out.append(f"{name}: too few games for a verdict: it needs at least {2 * window} complete games in a "
                       f"series (the first and the last {window} compared).")
            continue
        mi = mean_interval(d)
        if mi[1] is None:
            out.append(f"{name}: one series: the good share changed by {_pts(mi[0])} points from its first "
                       f"{window} games to its last {window}; with a single series there is no interval over "
                       f"series, so this says nothing beyond the noise of one run.")
            continue
        text = (f"{name}, {len(d)} series: from the first {window} games to the last {window} the good share "
                f"changed by {_pts(mi[0])} points on average ({_interval(mi[1], mi[2])}; "
                + _seen(mi[1], mi[2], "a rise beyond the noise", "a fall beyond the noise") + ").")
        bd = difference_interval(d, base_changes)
        if bd:
            text += (f" Against the baseline's change ({_pts(mean_interval(base_changes)[0])} points over "
                     f"{len(base_changes)} series): {_pts(bd[0])} points ({_interval(bd[1], bd[2])}; "
                     + _seen(bd[1], bd[2], "learning visible", "worse than the baseline") + ").")
        mine = last_shares(series, arm, window, upto) if upto >= window else []
        ld = difference_interval(mine, base_last)
        if ld:
            text += (f" In games {upto - window + 1} to {upto} it stood {_pts(ld[0])} points from the baseline "
                     f"({_interval(ld[1], ld[2])}, Welch over series; "
                     + _seen(ld[1], ld[2], "above the baseline beyond the noise", "below the baseline beyond the noise")
                     + ").")
        goals = goal_changes(series, arm, window)
        if len(goals) >= 2:
            gc = mean_interval([g[0] for g in goals])
            gl = mean_interval([g[1] for g in goals])
            text += (f" Goal difference per game: from the first {window} games to the last {window} it changed "
                     f"by {gc[0]:+.2f} (95 % interval {gc[1]:+.2f} to {gc[2]:+.2f}); in the last {window} games it "
                     f"was {gl[0]:+.2f} (95 % interval {gl[1]:+.2f} to {gl[2]:+.2f}).")
            base_goals = goal_changes(series, base, window)
            gd = difference_interval([g[1] for g in goals], [g[1] for g in base_goals])
            if gd:
                text += (f" Against the baseline's last {window} games: {gd[0]:+.2f} goals a game "
                         f"(95 % interval {gd[1]:+.2f} to {gd[2]:+.2f}).")
        out.append(text)
    for base in (a for a in arms if is_baseline(a)):
        base_changes = changes(series, base, window)
        if base_changes and mean_interval(base_changes)[1] is not None:
            bmi = mean_interval(base_changes)
            which = "The baseline" if base[2] == "greedy" else f"The baseline of --learner {base[2]}"
            out.append(f"{which}, which carries nothing from game to game, changed by {_pts(bmi[0])} points "
                       f"over {len(base_changes)} series ({_interval(bmi[1], bmi[2])}).")
    return out


def verdict(series, window):
    return " ".join(verdicts(series, window))


def _mean(vals):
    v = [x for x in vals if x is not None]
    return sum(v) / len(v) if v else None


def _f(v, fmt="{:.1f}"):
    return "" if v is None else fmt.format(v)


def table(rows, window):
    series = by_series(rows)
    names = sorted({r["series"] for r in rows})
    out = ["<table><tr><th>series</th><th>arm</th><th>games complete</th><th>cut / failed</th>"
           "<th>judged kicks</th><th>good share (95 % Wilson)</th>"
           f"<th>first {window} games</th><th>last {window} games</th><th>mean goal difference</th>"
           "<th>kicks chosen after the last game</th>"
           "<th>wall s / game</th><th>CPU s / game</th><th>missed slots</th></tr>"]
    for name in names:
        mine = [r for r in rows if r["series"] == name]
        arm, games = series.get(name, (arm_of(mine[0]), []))
        c = curve(games, window)
        g, n = sum(c["good"]), sum(c["judged"])
        ci = wilson(g, n)

        def part(sl):
            gg, nn = sum(c["good"][sl]), sum(c["judged"][sl])
            w = wilson(gg, nn)
            return f"{100 * gg / nn:.1f} % ({100 * w[0]:.1f}–{100 * w[1]:.1f})" if nn else ""

        cut = sum(r["status"] == "cut" for r in mine)
        failed = sum(r["status"] == "failed" for r in mine)
        missed = sum(_int(r["own_missed_slots"]) or 0 for r in games)
        out.append("<tr>" + "".join(f"<td>{html.escape(str(x))}</td>" for x in (
            name, arm_label(arm), len(games), f"{cut} / {failed}", n,
            f"{100 * g / n:.1f} % ({100 * ci[0]:.1f}–{100 * ci[1]:.1f})" if n else "",
            part(slice(0, window)) if len(games) >= window else "",
            part(slice(-window, None)) if len(games) >= window else "",
            _f(_mean(c["diff"]), "{:+.2f}"),
            _f(c["distinct"][-1] if c["distinct"] else None, "{}"),
            _f(_mean([float(r["wall_s"]) for r in games if r["wall_s"]])),
            _f(_mean([float(r["cpu_s"]) for r in games if r["cpu_s"]])), missed)) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def _time(r):
    t = datetime.datetime.strptime(r["start_time"], "%Y-%m-%dT%H:%M:%SZ").timestamp()
    return t, t + float(r["wall_s"])


def figures(rows):
    """Wall time per game and per series, CPU per game, games side by side, series without missed slots."""
    done = [r for r in rows if r["status"] == "complete" and r["wall_s"] and r["start_time"]]
    if not done:
        return ""
    # A series plays one game at a time: a game ends, at the latest, where the next one of its series
    # starts (the start times are whole seconds).
    spans = []
    for name in {r["series"] for r in done}:
        mine = sorted((_time(r) for r in done if r["series"] == name))
        spans += [(a, min(b, mine[i + 1][0]) if i + 1 < len(mine) else b) for i, (a, b) in enumerate(mine)]
    # The most games running at one moment.
    events = sorted([(a, 1) for a, _ in spans] + [(b, -1) for _, b in spans], key=lambda e: (e[0], e[1]))
    most = now = 0
    for _, d in events:
        now += d
        most = max(most, now)
    names = sorted({r["series"] for r in done})
    per_series = [sum(float(r["wall_s"]) for r in done if r["series"] == n) for n in names]
    clean = sum(1 for n in names if all((_int(r["own_missed_slots"]) or 0) == 0 for r in done if r["series"] == n))
    walls = [float(r["wall_s"]) for r in done]
    cpus = [float(r["cpu_s"]) for r in done if r["cpu_s"]]
    missed = sum(_int(r["own_missed_slots"]) or 0 for r in done)
    cycles = sorted({r["cycles"] for r in done})
    clocks = sorted({r.get("clock") or "wall" for r in done})
    learning = [r for r in done if r["kind"] == "learning" and r["own_weights_after"]]
    changed = sum(r["own_weights_after"] != r["own_weights_before"] for r in learning)
    clock = {"wall": "the wall clock", "lockstep": "the lockstep clock"}
    return (f"Figures: {len(done)} complete games of {', '.join(cycles)} cycles on "
            f"{' and '.join(clock.get(c, c) for c in clocks)}; wall time per game "
            f"{min(walls):.0f}–{max(walls):.0f} s (mean {sum(walls) / len(walls):.1f} s), per series "
            f"{min(per_series) / 60:.1f}–{max(per_series) / 60:.1f} min of games; CPU per game (launcher, "
            f"agents and a practice server it started) mean {sum(cpus) / max(1, len(cpus)):.1f} s; up to {most} games side by side; "
            f"{clean} of {len(names)} series without a missed slot ({missed} missed slots in all)"
            + (f"; {changed} of {len(learning)} learning games kept weights other than those they started "
               f"from" if learning else "") + ".")


def make(directory, rows, window=WINDOW):
    """Writes learning.png and report.html into directory."""
    png = os.path.join(directory, "learning.png")
    figure(rows, png, window)
    with open(png, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    series = by_series(rows)
    complete = sum(len(g) for _, g in series.values())
    said = "\n".join(f"<p>{html.escape(t)}</p>" for t in verdicts(series, window))
    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>tovi: learning curve</title>
<style>
body {{ font-family: sans-serif; margin: 1.5em; color: #222; }}
p {{ max-width: 70em; }}
table {{ border-collapse: collapse; font-size: 0.9em; }}
td, th {{ border: 1px solid #ccc; padding: 0.25em 0.5em; text-align: right; }}
td {{ white-space: nowrap; }}
td:nth-child(2) {{ white-space: normal; }}
th {{ background: #f0f0f0; }}
</style></head><body>
<h1>Does the team learn?</h1>
{said}
<img alt="good-kick share, goal difference and the kicks the network chooses, per game" src="data:image/png;base64,{data}">
<p>{complete} complete games in {len({r['series'] for r in rows})} series. Good share: kicks the agents
judged good over all judged kicks of a game (the goalie's and the field players' verdicts); the moving
average pools the verdicts of the last {window} games. The verdict above comes from the spread between
series (Student's t over the series' changes, Welch's interval against the baseline); the per-game
Wilson intervals are drawn to show the noise of one game, not judged on. The baseline series start every
game from zero weights, so they show what the team does without learning carried over from game to game,
measured the same way. The bottom row counts the kicks (of 14) that the weights a game kept choose over
tovi-weights' fixed sample of situations: 1 means one kick whatever the situation. Games cut short are
not counted.</p>
{table(rows, window)}
{why.section(directory, series, arms_in(series), arm_label)}
<p>{html.escape(figures(rows))}</p>
<p>Every game's row: <a href="results.csv">results.csv</a>.</p>
</body></html>
"""
    tmp = os.path.join(directory, "report.html.new")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, os.path.join(directory, "report.html"))
