"""The team's weight files: whether a pair is complete, and what the team keeps
after a game from the pairs its agents saved (--keep mean, most or last)."""
import os
import shutil

from formats.weights import LINES, NAMES, pair_complete, problem, read, replace_pair, write

ANYWAY = "--damaged-weights-ok"  # plays from a pair that is not whole, with a warning


def check_start(source, say, opt="--weights", anyway=False):
    """What is wrong with the starting weights of --weights: a file missing, or (unless anyway, which
    warns) a pair that is not whole, from which the agents would play with zero weights; None."""
    for n in NAMES:
        if not os.path.isfile(os.path.join(source, n)):
            return f"{opt}: {os.path.join(source, n)} does not exist"
    if not pair_complete(source):
        if not anyway:
            return (f"{opt}: {problem(source)}: the agents would play from zero weights; mend the pair, "
                    f"or give {ANYWAY} to play anyway")
        say(f"warning: {opt}: {problem(source)}; the agents read what is there ({ANYWAY})")
    return None


def copy_start(source, rundir):
    """Copies the starting weights of --weights into the run directory; what failed, or None."""
    try:
        for n in NAMES:
            shutil.copyfile(os.path.join(source, n), os.path.join(rundir, n))
    except OSError:
        return f"cannot copy the weights from {source}"
    return None


RULES = ("mean", "most", "last")
RULE_TEXT = {"mean": "the starting weights plus the mean change of the agents that changed them",
             "most": "the pair of the agent with the most verdicts",
             "last": "the pair of the agent that saved last"}


def _copy_pair(source, directory):
    replace_pair(directory, lambda name, path: shutil.copy2(os.path.join(source, name), path))


def _values(directory):
    layers = read(directory)
    return layers[NAMES[0]] + layers[NAMES[1]]


def _write_values(directory, values):
    first = LINES[NAMES[0]]
    write(directory, {NAMES[0]: values[:first], NAMES[1]: values[first:]})


class Kept:
    """What a team kept: the rule, the agents whose pairs made the new weights, those left out and why."""

    def __init__(self, rule):
        self.rule = rule
        self.contributors = []
        self.left_out = []  # (agent, why)
        self.unchanged = []  # complete pairs equal to the start
        self.note = ""

    def record(self):
        return {"rule": self.rule, "contributors": self.contributors,
                "left_out": [{"agent": n, "why": why} for n, why in self.left_out], "unchanged": self.unchanged}


def keep(rule, rundir, agents, since_ns):
    """Replaces the team's pair in rundir by what the rule makes of the agents' pairs.

    agents: (number, directory, verdicts) of every agent started; a pair counts when both files
    were saved after since_ns and are complete. Returns a Kept."""
    kept = Kept(rule)
    good = []
    for n, d, verdicts in agents:
        try:
            times = [os.stat(os.path.join(d, f)).st_mtime_ns for f in NAMES]
        except OSError:
            times = None
        why = problem(d)
        if why:
            why = why.replace(os.path.join(d, ""), "", 1)  # the file's name is enough beside the agent's
        elif min(times) <= since_ns:
            why = "its weights were not saved in this game"
        if why:
            kept.left_out.append((n, why))
        else:
            good.append((n, d, verdicts or 0, max(times)))
    named = "".join(f"; left out: agent {n} ({why})" for n, why in kept.left_out)
    if not good:
        kept.note = f"no agent saved complete weights; {rundir} keeps the starting weights{named}"
        return kept
    try:
        if rule == "mean":
            start_problem = problem(rundir)
            if start_problem and not all(not os.path.exists(os.path.join(rundir, n)) for n in NAMES):
                kept.note = (f"the starting weights in {rundir} are not complete ({start_problem}), so no mean "
                             f"change can be taken; {rundir} keeps them{named}")
                return kept
            start = _values(rundir) if start_problem is None else [0.0] * sum(LINES.values())
            changes = []
            for n, d, _, _ in good:
                values = _values(d)
                if values == start:
                    kept.unchanged.append(n)
                else:
                    kept.contributors.append(n)
                    changes.append([v - s for v, s in zip(values, start)])
            if not changes:
                if start_problem:  # no starting files: the agents started from zero weights and saved them
                    _write_values(rundir, start)
                kept.note = (f"no agent changed the starting weights; {rundir} keeps them{named}")
                return kept
            mean = [s + sum(c[i] for c in changes) / len(changes) for i, s in enumerate(start)]
            _write_values(rundir, mean)
            kept.note = (f"{rundir}/KickNeural1 and KickNeural2: the starting weights plus the mean change of "
                         f"agent{'s' if len(changes) > 1 else ''} {' '.join(map(str, kept.contributors))} "
                         f"(--keep mean)" + (f"; unchanged: agent{'s' if len(kept.unchanged) > 1 else ''} "
                                             f"{' '.join(map(str, kept.unchanged))}" if kept.unchanged else "")
                         + named)
            return kept
        if rule == "most":
            n, d, verdicts, _ = max(good, key=lambda g: (g[2], g[3]))
            how = f"the agent with the most verdicts ({verdicts})"
        else:
            n, d, _, _ = max(good, key=lambda g: g[3])
            how = "the last to save complete files"
        _copy_pair(d, rundir)
        kept.contributors = [n]
        kept.note = f"{rundir}/KickNeural1 and KickNeural2: saved by agent {n}, {how} (--keep {rule}){named}"
    except OSError as e:
        kept.contributors = []
        kept.note = f"could not write the kept weights into {rundir} ({e.strerror or e}); it keeps the starting weights"
    return kept
