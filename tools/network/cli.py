"""tovi-weights: what a pair of weight files holds and which kick it chooses; two pairs compared."""
import argparse
import json
import sys

from formats import rundir, weights

from . import choice

ME = "tovi-weights"

DESCRIPTION = f"""\
Shows what the kick network of a pair of weight files (KickNeural1 and
KickNeural2 in DIR) has learned: how many of its 1784 weights are not zero,
the largest weight, and the kick (1 to 14) it chooses over a fixed sample of
{choice.SITUATIONS} input situations (how many situations choose each kick).
A network that chooses one kick for every situation has collapsed onto it.
With two directories, A and B: the weights that differ, the largest
difference, and in how many situations the two choose the same kick. The
directory of a match (tovi-match) holds the two teams' pairs in left/ and
right/: named alone, the two are compared.
"""

EPILOG = """\
The situations are drawn once from a fixed seed (--seed), as the kicker's
inputs can stand: up to four opponents and four team mates, each at one of
its inputs (by direction band and distance, beside the ball, or to the
side), the direction of attack at one of its five inputs, and each group of
flags and goals in front at one input or none. The forward pass is the
agents' own (the weights read as the agents read them; the first of the
largest outputs wins), so the kick shown is the kick an agent would make.

Examples:
  ./tovi-weights runs/latest
  ./tovi-weights series/latest/learn-1/games/001 series/latest/learn-1/games/030
  ./tovi-weights runs/latest            after tovi-match: its left/ and right/
  ./tovi-weights --json runs/latest
"""


def _where(i):
    """A weight by its line: the layer, the line and the units it joins."""
    first = (choice.INPUTS + 1) * choice.HIDDEN
    if i < first:
        row, col = divmod(i, choice.HIDDEN)
        src = "bias" if row == 0 else f"input {row}"
        return f"KickNeural1 line {i + 1}: {src} to hidden unit {col + 1}"
    row, col = divmod(i - first, choice.OUTPUTS)
    src = "bias" if row == 0 else f"hidden unit {row}"
    return f"KickNeural2 line {i - first + 1}: {src} to output {col + 1}"


def describe(directory, situations):
    """The figures of one pair; ValueError naming the file when it is not a complete pair."""
    layers = weights.read(directory)  # ValueError naming the file and what is wrong
    values = layers["KickNeural1"] + layers["KickNeural2"]
    big = max(range(len(values)), key=lambda i: abs(values[i]))
    picks = choice.chosen(values, situations)
    kicks = choice.counts(picks)
    return {"dir": directory, "weights": len(values), "not_zero": sum(1 for v in values if v != 0.0),
            "largest": values[big], "largest_at": _where(big), "situations": len(picks),
            "kicks": kicks, "distinct": sum(1 for c in kicks if c), "_values": values, "_picks": picks}


def _kick_table(columns):
    """Rows: kick, power, direction, then the count and share of each column."""
    head = " kick  power  direction" + "".join(f"  {name:>16s}  " for name, _ in columns)
    out = [head]
    for k, (power, direction) in enumerate(choice.KICKS, 1):
        cells = ""
        for _, d in columns:
            n = d["kicks"][k - 1]
            cells += f"  {n:>9d} {100 * n / d['situations']:6.1f} %"
        out.append(f" {k:4d}  {power:5d}  {direction:9d}{cells}")
    return out


def _one(d):
    lines = [f"{d['dir']}: {d['not_zero']} of {d['weights']} weights not zero; largest {d['largest']:f} "
             f"({d['largest_at']})",
             f"the kick chosen in {d['situations']} situations (a fixed sample):"]
    lines += _kick_table([("situations", d)])
    lines.append(_distinct_text(d))
    return lines


def _distinct_text(d):
    if d["distinct"] == 1:
        k = d["kicks"].index(d["situations"]) + 1
        return f"distinct kicks: 1 of 14: every situation chooses kick {k} (the network has collapsed onto one kick)"
    return f"distinct kicks: {d['distinct']} of 14"


def compare(a, b):
    diffs = [abs(x - y) for x, y in zip(a["_values"], b["_values"])]
    big = max(range(len(diffs)), key=lambda i: diffs[i])
    same = int((a["_picks"] == b["_picks"]).sum())
    return {"differ": sum(1 for x in diffs if x != 0.0), "largest_difference": diffs[big],
            "largest_difference_at": _where(big), "same_kick": same}


def main(argv):
    p = argparse.ArgumentParser(prog=ME, description=DESCRIPTION, epilog=EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("dirs", nargs="+", metavar="DIR", help="a directory with KickNeural1 and KickNeural2 (one or two)")
    p.add_argument("--situations", type=int, default=choice.SITUATIONS, metavar="N",
                   help=f"situations in the sample (default {choice.SITUATIONS})")
    p.add_argument("--seed", type=int, default=choice.SEED, help=f"the sample's seed (default {choice.SEED})")
    p.add_argument("--json", action="store_true", help="the figures as JSON")
    args = p.parse_args(argv)
    if len(args.dirs) > 2:
        p.error("one directory, or two to compare")
    dirs = [d for given in args.dirs for d in rundir.weight_dirs(given)]
    if len(dirs) > 2:
        p.error("a match's directory holds two pairs (left/ and right/): name it alone, or two pairs to compare")
    if args.situations < 1:
        p.error("--situations must be 1 or more")
    situations = choice.sample(args.situations, args.seed)
    try:
        pairs = [describe(d, situations) for d in dirs]
    except (ValueError, OSError) as e:
        print(f"{ME}: {e}", file=sys.stderr)
        return 1
    both = compare(*pairs) if len(pairs) == 2 else None
    if args.json:
        out = {"seed": args.seed, "pairs": [{k: v for k, v in d.items() if not k.startswith("_")} for d in pairs]}
        if both:
            out["compared"] = both
        print(json.dumps(out, indent=1))
        return 0
    if not both:
        print("\n".join(_one(pairs[0])))
        return 0
    a, b = pairs
    lines = []
    for name, d in (("A", a), ("B", b)):
        lines.append(f"{name} {d['dir']}: {d['not_zero']} of {d['weights']} weights not zero; largest "
                     f"{d['largest']:f} ({d['largest_at']}); {_distinct_text(d)}")
    if both["differ"]:
        lines.append(f"weights that differ: {both['differ']} of {a['weights']}; the largest difference "
                     f"{both['largest_difference']:f} ({both['largest_difference_at']})")
    else:
        lines.append("the two pairs hold the same weights")
    lines.append(f"the same kick in {both['same_kick']} of {a['situations']} situations "
                 f"({100 * both['same_kick'] / a['situations']:.1f} %); the kicks chosen:")
    lines += _kick_table([("A", a), ("B", b)])
    print("\n".join(lines))
    return 0
