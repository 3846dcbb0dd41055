"""learning.png and report.html of a series directory, from the rows of its results.csv."""
import base64
import html
import datetime
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

from .stats import difference_interval, mean_interval, pooled_window, wilson  # noqa: E402

WINDOW = 5
KINDS = (("learning", "learning team (weights carried on)"), ("frozen", "baseline (every game from zero weights)"))


def _int(v):
    try:
        return int(v)
    except (TypeError, ValueError):
        return None


def by_series(rows):
    """{series name: (kind, [complete rows in game order])}."""
    out = {}
    for r in rows:
        if r["status"] != "complete":
            continue
        out.setdefault(r["series"], (r["kind"], []))[1].append(r)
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
                     for r in games]}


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


def _panel_share(ax, curves, title, window):
    ax.set_title(title, fontsize=10)
    ax.set_ylabel("good share of judged kicks")
    ax.set_xlabel("game")
    ax.grid(alpha=0.3)
    if not curves:
        ax.text(0.5, 0.5, "no complete game yet", ha="center", va="center", transform=ax.transAxes, color="grey")
        return
    if len(curves) == 1:
        c = curves[0]
        pts = [(g, s, ci) for g, s, ci in zip(c["game"], c["share"], c["ci"]) if s is not None]
        if pts:
            ax.errorbar([p[0] for p in pts], [p[1] for p in pts],
                        yerr=[[p[1] - p[2][0] for p in pts], [p[2][1] - p[1] for p in pts]],
                        fmt="o", ms=3, color="tab:blue", ecolor="lightsteelblue", capsize=2,
                        label="per game, 95 % Wilson interval")
        ax.plot(c["game"], c["avg"], color="tab:red", lw=2, label=f"moving average ({window} games, pooled)")
    else:
        for c in curves:
            ax.plot(c["game"], c["avg"], color="tab:blue", alpha=0.25, lw=1)
        m = [p for p in _mean_curve(curves, "avg")]
        ax.plot([p[0] for p in m], [p[1] for p in m], color="tab:red", lw=2,
                label=f"mean of {len(curves)} series' moving averages ({window} games)")
        band = [p for p in m if p[2] is not None]
        if band:
            ax.fill_between([p[0] for p in band], [p[2] for p in band], [p[3] for p in band],
                            color="tab:red", alpha=0.2, label="95 % interval of the mean")
        ax.plot([], [], color="tab:blue", alpha=0.4, label="each series")
    ax.legend(fontsize=7, loc="lower right")


def _panel_goals(ax, curves, title):
    ax.set_title(title, fontsize=10)
    ax.set_ylabel("goal difference")
    ax.set_xlabel("game")
    ax.grid(alpha=0.3)
    ax.axhline(0, color="black", lw=0.5)
    have = [c for c in curves if any(d is not None for d in c["diff"])]
    if not have:
        ax.text(0.5, 0.5, "no score (an official server's is not read)" if curves else "no complete game yet",
                ha="center", va="center", transform=ax.transAxes, color="grey")
        return
    if len(have) == 1:
        c = have[0]
        pts = [(g, d) for g, d in zip(c["game"], c["diff"]) if d is not None]
        ax.bar([p[0] for p in pts], [p[1] for p in pts], color="tab:green")
    else:
        for c in have:
            ax.plot(c["game"], c["diff"], color="tab:green", alpha=0.25, lw=1)
        m = _mean_curve(have, "diff")
        ax.plot([p[0] for p in m], [p[1] for p in m], color="darkgreen", lw=2, label=f"mean of {len(have)} series")
        band = [p for p in m if p[2] is not None]
        if band:
            ax.fill_between([p[0] for p in band], [p[2] for p in band], [p[3] for p in band],
                            color="darkgreen", alpha=0.2, label="95 % interval of the mean")
        ax.legend(fontsize=7, loc="lower right")


def figure(rows, path, window):
    series = by_series(rows)
    fig, axes = plt.subplots(2, 2, figsize=(11, 7.5), sharex=True)
    baseline = [curve(g, window) for k, g in series.values() if k == "frozen"]
    for col, (kind, title) in enumerate(KINDS):
        curves = [curve(g, window) for k, g in series.values() if k == kind]
        if kind == "learning" and baseline and curves:
            m = _mean_curve(baseline, "avg")
            axes[0][col].plot([p[0] for p in m], [p[1] for p in m], color="grey", ls="--", lw=1.5,
                              label="baseline (right), its mean")
        _panel_share(axes[0][col], curves, f"good kicks: {title}", window)
        _panel_goals(axes[1][col], curves, f"goal difference: {title}")
    for row, clip in ((0, (0, 1)), (1, (None, None))):
        lo = min(a.get_ylim()[0] for a in axes[row])
        hi = max(a.get_ylim()[1] for a in axes[row])
        for a in axes[row]:
            a.set_ylim(lo if clip[0] is None else max(clip[0], lo), hi if clip[1] is None else min(clip[1], hi))
    for col in range(2):
        axes[1][col].xaxis.set_major_locator(MaxNLocator(integer=True))
        axes[0][col].xaxis.set_tick_params(labelbottom=True)
    fig.tight_layout()
    tmp = path + ".new.png"
    fig.savefig(tmp, dpi=80)
    plt.close(fig)
    os.replace(tmp, path)


def _pooled(c, sl):
    n = sum(c["judged"][sl])
    return sum(c["good"][sl]) / n if n else None


def change(series, kind, window):
    """Per series of a kind: pooled share of the last `window` games minus that of the first; and the mean."""
    diffs = []
    for k, games in series.values():
        if k != kind or len(games) < 2 * window:
            continue
        c = curve(games, window)
        first, last = _pooled(c, slice(0, window)), _pooled(c, slice(-window, None))
        if first is not None and last is not None:
            diffs.append(last - first)
    return diffs, mean_interval(diffs)


def last_shares(series, kind, window, upto):
    """Per series of a kind: the pooled share of games upto-window+1..upto (the last games all played)."""
    out = []
    for k, games in series.values():
        if k == kind and len(games) >= upto:
            out.append(_pooled(curve(games[:upto], window), slice(-window, None)))
    return [x for x in out if x is not None]


def verdict(series, window):
    """One plain sentence on what the curve shows."""
    diffs, mi = change(series, "learning", window)
    if not diffs:
        return (f"Too few games for a verdict: it needs at least {2 * window} complete games in a learning "
                f"series (the first and the last {window} compared).")
    if mi[1] is None:
        return (f"One learning series: the good share changed by {100 * mi[0]:+.1f} points from its first "
                f"{window} games to its last {window}; with a single series there is no interval over "
                f"series, so this says nothing beyond the noise of one run.")
    text = (f"From the first {window} games to the last {window}, the good share changed by "
            f"{100 * mi[0]:+.1f} points on average over {len(diffs)} learning series "
            f"(95 % interval {100 * mi[1]:+.1f} to {100 * mi[2]:+.1f}).")
    if mi[1] <= 0 <= mi[2]:
        text += " No learning visible within the noise."
    elif mi[1] > 0:
        text += " The share grew beyond the noise."
    else:
        text += " The share fell beyond the noise."
    bd, bmi = change(series, "frozen", window)
    if bd:
        text += (f" The baseline series changed by {100 * bmi[0]:+.1f} points"
                 + (f" (95 % interval {100 * bmi[1]:+.1f} to {100 * bmi[2]:+.1f})" if bmi[1] is not None else "")
                 + ".")
    # Against the baseline over the same games: the last window that every series played.
    upto = min((len(g) for _, g in series.values()), default=0)
    if upto >= window:
        d = difference_interval(last_shares(series, "learning", window, upto),
                                last_shares(series, "frozen", window, upto))
        if d:
            text += (f" In games {upto - window + 1} to {upto} the learning series' good share was "
                     f"{100 * d[0]:+.1f} points from the baseline's (95 % interval {100 * d[1]:+.1f} to "
                     f"{100 * d[2]:+.1f}"
                     + ("; no difference visible within the noise)." if d[1] <= 0 <= d[2] else ")."))
    return text


def _mean(vals):
    v = [x for x in vals if x is not None]
    return sum(v) / len(v) if v else None


def _f(v, fmt="{:.1f}"):
    return "" if v is None else fmt.format(v)


def table(rows, window):
    series = by_series(rows)
    names = sorted({r["series"] for r in rows})
    out = ["<table><tr><th>series</th><th>kind</th><th>games complete</th><th>cut / failed</th>"
           "<th>judged kicks</th><th>good share (95 % Wilson)</th>"
           f"<th>first {window} games</th><th>last {window} games</th><th>mean goal difference</th>"
           "<th>wall s / game</th><th>CPU s / game</th><th>missed slots</th></tr>"]
    for name in names:
        mine = [r for r in rows if r["series"] == name]
        kind, games = series.get(name, (mine[0]["kind"], []))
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
            name, kind, len(games), f"{cut} / {failed}", n,
            f"{100 * g / n:.1f} % ({100 * ci[0]:.1f}–{100 * ci[1]:.1f})" if n else "",
            part(slice(0, window)) if len(games) >= window else "",
            part(slice(-window, None)) if len(games) >= 2 * window else "",
            _f(_mean(c["diff"]), "{:+.2f}"),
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
    learning = [r for r in done if r["kind"] == "learning" and r["own_weights_after"]]
    changed = sum(r["own_weights_after"] != r["own_weights_before"] for r in learning)
    return (f"Figures: {len(done)} complete games of {', '.join(cycles)} cycles; wall time per game "
            f"{min(walls):.0f}–{max(walls):.0f} s (mean {sum(walls) / len(walls):.1f} s), per series "
            f"{min(per_series) / 60:.1f}–{max(per_series) / 60:.1f} min of games; CPU per game (launcher, "
            f"server and agents) mean {sum(cpus) / max(1, len(cpus)):.1f} s; up to {most} games side by side; "
            f"{clean} of {len(names)} series without a missed slot ({missed} missed slots in all)"
            + (f"; {changed} of {len(learning)} learning games kept weights other than those they started "
               f"from (the team keeps the weights of the agent that saved last)" if learning else "") + ".")


def make(directory, rows, window=WINDOW):
    """Writes learning.png and report.html into directory."""
    png = os.path.join(directory, "learning.png")
    figure(rows, png, window)
    with open(png, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    series = by_series(rows)
    complete = sum(len(g) for _, g in series.values())
    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>tovi: learning curve</title>
<style>
body {{ font-family: sans-serif; margin: 1.5em; max-width: 70em; color: #222; }}
table {{ border-collapse: collapse; font-size: 0.9em; }}
td, th {{ border: 1px solid #ccc; padding: 0.25em 0.5em; text-align: right; }}
th {{ background: #f0f0f0; }}
img {{ max-width: 100%; }}
</style></head><body>
<h1>Does the team learn?</h1>
<p>{html.escape(verdict(series, window))}</p>
<img alt="good-kick share and goal difference per game" src="data:image/png;base64,{data}">
<p>{complete} complete games in {len({r['series'] for r in rows})} series. Good share: kicks the agents
judged good over all judged kicks of a game (the goalie's and the field players' verdicts), with the
95 % Wilson interval of that game; the moving average pools the verdicts of the last {window} games.
The baseline series start every game from zero weights, so they show what the team does without
learning carried over from game to game, measured the same way. Games cut short are not counted.</p>
{table(rows, window)}
<p>{html.escape(figures(rows))}</p>
<p>Every game's row: <a href="results.csv">results.csv</a>.</p>
</body></html>
"""
    tmp = os.path.join(directory, "report.html.new")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, os.path.join(directory, "report.html"))
