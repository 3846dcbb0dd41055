"""The report's account of why the share is what it is: per arm, what became of the kicks of a game
(made, judged, replaced, pending, explored), the verdicts by cause, the goals beside the good share,
and which kicks the networks the series kept choose over tovi-weights' sample."""
import html
import os

from formats import rundir, weights
from network import choice

from . import kicks

OPPONENT = "tovi2"  # the opponent's name in the series' matches


def own_team(gamedir):
    """(name, directory) of the own team of a finished game: the one not named as the opponent."""
    teams = (rundir.read_summary(gamedir) or {}).get("teams", [])
    for t in teams:
        if t.get("name") != OPPONENT or len(teams) == 1:
            return t.get("name"), rundir.team_dir(gamedir, t.get("dir"))
    return None, gamedir


def _mean(values):
    v = [x for x in values if x is not None]
    return sum(v) / len(v) if v else None


def _cell(v, fmt="{:.1f}"):
    return "" if v is None else fmt.format(v)


def _row(cells):
    return "<tr>" + "".join(f"<td>{html.escape(str(c))}</td>" for c in cells) + "</tr>"


def accounts(directory, games):
    """The own team's counts of each game that has them."""
    out = []
    for r in games:
        gamedir = os.path.join(directory, r["dir"])
        got = kicks.game(gamedir)
        if not got:
            continue
        name, _ = own_team(gamedir)
        if name in got:
            out.append(got[name])
    return out


def kicks_table(directory, series, arms, label):
    head = ["arm", "games", "kicks made", "judged", "replaced in the same cycle", "replaced later",
            "pending at the end", "judged, no kick sent", "exploration kicks"]
    head += [f"verdicts: {kicks.CAUSE_TEXT[c]}" for c in kicks.CAUSES]
    head += ["good share", "goals for", "goals against"]
    out = ["<table><tr>" + "".join(f"<th>{html.escape(h)}</th>" for h in head) + "</tr>"]
    for arm in arms:
        games = [r for a, g in series.values() if a == arm for r in g]
        got = accounts(directory, games)
        if not got:
            continue
        judged = sum(c["judged"] for c in got)
        cells = [label(arm), len(got)] + [_cell(_mean([c[k] for c in got])) for k in
                                          ("made", "judged", "replaced_same", "replaced_later", "pending",
                                           "unmatched", "explored")]
        cells += [f"{100 * sum(c['causes'][k] for c in got) / judged:.0f} %" if judged else "" for k in kicks.CAUSES]
        cells.append(f"{100 * sum(c['good'] for c in got) / judged:.1f} %" if judged else "")
        for k in ("goals_for", "goals_against"):
            cells.append(_cell(_mean([float(r[k]) for r in games if r[k] not in ("", None)]), "{:.2f}"))
        out.append(_row(cells))
    out.append("</table>")
    return "\n".join(out) if len(out) > 2 else ""


def histogram(gamedir, situations):
    """How many of the sample's situations choose each kick (1 to 14) with the own team's kept weights;
    None without a complete pair."""
    _, tdir = own_team(gamedir)
    if weights.problem(tdir):
        return None
    layers = weights.read(tdir)
    return choice.counts(choice.chosen(layers["KickNeural1"] + layers["KickNeural2"], situations))


def choices_table(directory, series, arms, label):
    situations = choice.sample()
    head = ["arm", "series", "one kick everywhere"] + [f"{k} ({p} {d:+d}°)" for k, (p, d) in
                                                         enumerate(choice.KICKS, 1)]
    out = ["<table><tr>" + "".join(f"<th>{html.escape(h)}</th>" for h in head) + "</tr>"]
    for arm in arms:
        hists = []
        for a, games in series.values():
            if a == arm and games:
                h = histogram(os.path.join(directory, games[-1]["dir"]), situations)
                if h:
                    hists.append(h)
        if not hists:
            continue
        one = sum(1 for h in hists if sum(1 for c in h if c) == 1)
        total = sum(sum(h) for h in hists)
        cells = [label(arm), len(hists), one]
        cells += [f"{100 * sum(h[k] for h in hists) / total:.0f} %" if sum(h[k] for h in hists) else ""
                  for k in range(len(choice.KICKS))]
        out.append(_row(cells))
    out.append("</table>")
    return "\n".join(out) if len(out) > 2 else ""


def section(directory, series, arms, label):
    """The HTML of the account, empty where no game left what it needs."""
    told = kicks_table(directory, series, arms, label)
    chosen = choices_table(directory, series, arms, label)
    out = []
    if told:
        out.append(f"""<h2>Why kicks are judged or not</h2>
<p>Per game of the own team, the mean over the arm's complete games: its kicks as the server's command log
has them; judged: the verdicts of its agents' logs; a kick not judged was replaced by the agent's next
kick (in the same cycle, while the clock stood, or later) or was still pending at the end of the game;
"judged, no kick sent": verdicts on a kick the server never received (queued in a send slot that was
missed); exploration kicks: those the bandit learner drew at random. The verdicts by cause, as shares of
all verdicts: a team mate or an opponent at the ball, the referee's restarts, goals. Goals are the
game's score seen from the own team.</p>
{told}""")
    if chosen:
        out.append(f"""<h2>What the kept networks choose</h2>
<p>For each series, the weights its last complete game kept, over tovi-weights' fixed sample of
{choice.SITUATIONS} situations: how many series choose one kick whatever they see, and the share of all
(series, situation) pairs that choose each kick (power and direction).</p>
{chosen}""")
    return "\n".join(out)
