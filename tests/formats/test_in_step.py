#!/usr/bin/python3
# The facts the Python tools share with the agents and the practice server, each read from the C++
# source and held against its one Python home; and each fuzz target's options and kept inputs.
import glob
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from formats import agentlog, runrecord, teamname, weights  # noqa: E402
from network import choice  # noqa: E402


def source(*paths):
    """The text of the C++ files named (globs below the checkout, ** for any folders), one after the
    other: a file found by its name wherever a restructure put it."""
    names = sorted(f for p in paths for f in glob.glob(os.path.join(ROOT, p), recursive=True))
    if not names:
        raise AssertionError(f"no C++ source {' '.join(paths)}")
    text = ""
    for name in names:
        with open(name, encoding="latin-1") as f:
            text += f.read()
    return text


def found(pattern, text):
    """The groups of the one match of pattern, as numbers where they are whole numbers."""
    m = re.search(pattern, text)
    if m is None:
        raise AssertionError(f"the C++ source no longer shows {pattern!r}: see where that fact went")
    values = tuple(int(g) if re.fullmatch(r"-?\d+", g) else g for g in m.groups())
    return values if len(values) > 1 else values[0]


class KickNetwork(unittest.TestCase):
    def test_sizes_and_kicks(self):
        header = source("src/**/network.h")
        sizes = tuple(found(rf"constexpr int {n} = (\d+);", header) for n in ("InputCount", "HiddenCount", "OutputCount"))
        self.assertEqual((weights.INPUTS, weights.HIDDEN, weights.OUTPUTS), sizes)
        table = found(r"KickChoice Kicks\[OutputCount\] = \{(.*?)\};", source("src/**/selection.cpp").replace("\n", " "))
        kicks = tuple((int(p), int(d)) for p, d in re.findall(r"\{(-?\d+), *(-?\d+)\}", table))
        self.assertEqual(choice.KICKS, kicks)

    def test_weight_files(self):
        # The names the agents load and save, and each line as they write it, as the Python writer writes it.
        text = source("src/**/*.cpp")
        for call in ("loadneural", "saveneural"):
            self.assertEqual(weights.NAMES, found(rf'{call}\(neural\.KickNeural, "(\w+)", "(\w+)"\)', text))
        form = found(r'std::fprintf\(file, "(%f[^"]*)", net\[', text).replace("\\n", "\n")
        with tempfile.TemporaryDirectory() as d:
            weights.write(d, {name: [-0.25] * weights.LINES[name] for name in weights.NAMES})
            for name in weights.NAMES:
                with open(os.path.join(d, name)) as f:
                    self.assertEqual(f.read(), (form % -0.25) * weights.LINES[name], name)

    def test_input_layout(self):
        text = source("src/**/selection.cpp")
        # A group by band and distance: 4 bands, each stepped once more per "input += 4".
        span = 4 * (1 + len(re.findall(r"input \+= 4;", found(r"(?s)int byband\((.*?)\n\}", text))))
        opponents = found(r"byband\(band, opp\.distance, (\d+)\)", text)
        beside, side = found(r"input = (\d+);", text), found(r"int input = band \? band : (\d+);", text)
        mates, mates_side = found(r"byband\(band, mate\.distance, (\d+)\) : (\d+)\]", text)
        attack, attack_else = found(r"net\[attack \? (\d+) \+ attack : (\d+)\]", text)
        landmarks = tuple((first, first + high - low) for low, high, first in
                          ((int(v) for v in m) for m in re.findall(r"landmark\(net, [^;]*?, (\d+), (\d+), (\d+)\);", text)))
        self.assertEqual(choice.OPPONENTS, (opponents, max(opponents + span - 1, beside, side)))
        self.assertEqual(choice.MATES, (mates, max(mates + span - 1, mates_side)))
        self.assertEqual(choice.ATTACK, (attack + 1, attack_else))
        self.assertEqual(choice.LANDMARKS, landmarks)
        # Each input belongs to one group, and every input to some group.
        groups = [choice.OPPONENTS, choice.ATTACK, choice.MATES, *choice.LANDMARKS]
        inputs = sorted(i for first, last in groups for i in range(first, last + 1))
        self.assertEqual(inputs, list(range(1, weights.INPUTS + 1)))


class TeamName(unittest.TestCase):
    def test_rule(self):
        text = source("src/**/teamname.h")
        self.assertEqual(teamname.MAX, found(r"constexpr int TeamNameMax = (\d+);", text))
        self.assertEqual(teamname.RULE, found(r'constexpr const char TeamNameRule\[\] = "([^"]*)";', text))
        body = found(r"constexpr bool teamnamechar\(char c\) \{(.*?)\}", text.replace("\n", " "))
        allowed = {b for lo, hi in re.findall(r"c >= '(.)' && c <= '(.)'", body) for b in range(ord(lo), ord(hi) + 1)}
        allowed |= {ord(c) for c in re.findall(r"c == '(.)'", body)}
        python = {b for b in range(256) if teamname.problem(os.fsdecode(bytes([b]))) is None}
        self.assertEqual(python, allowed)


class AgentOutput(unittest.TestCase):
    def test_log_names(self):
        roles = dict(re.findall(r'constexpr Role \w+\{"(\w+)", "([^"]+)"', source("src/**/role.h")))
        self.assertEqual(agentlog.LOG_NAMES, roles)

    def test_progress_line(self):
        form = found(r'printf\("([^"]*still working[^"]*)"', source("src/**/*.cpp"))
        line = (form.replace("\\n", "\n") % (7, "tovi", 1200)).encode()
        self.assertEqual(agentlog.progress(line), ("7", "1200"))

    def test_every_log_line_is_counted(self):
        # Each verdict the learner writes and each missed slot, as the agents write them, read back.
        verdicts = sorted(set(re.findall(r'"((?:good|bad) kick\d*)"', source("src/**/*.cpp"))))
        verdict_form = found(r'logline\("(%s Turn %d[^"]*)"', source("src/**/*.cpp")).replace("\\n", "\n")
        missed_form = found(r'logline\("(Missed slot %d[^"]*)"', source("src/**/*.cpp")).replace("\\n", "\n")
        self.assertTrue(verdicts)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, agentlog.LOG_NAMES["Tovi"])
            with open(path, "w") as f:
                f.writelines(verdict_form % (v, 1234) for v in verdicts)
                f.write(missed_form % 2)
            counts = agentlog.counts(path)
        goods = sum(v.startswith("good") for v in verdicts)
        self.assertEqual((counts["good"], counts["bad"], counts["missed"]), (goods, len(verdicts) - goods, 1))
        kinds = sorted({v.split()[1] + " " for v in verdicts})
        self.assertEqual(sorted(k.decode() for k in agentlog.KINDS), kinds)


class GameLength(unittest.TestCase):
    def test_full_game(self):
        self.assertEqual(runrecord.GAME_LENGTH, found(r"constexpr int FullTimeCycle = (\d+);", source("practice/*.h", "practice/*.cpp")))
        for program in ("field", "goalie"):
            with self.subTest(program):
                last = found(r"if \(w\.Turn > (\d+)\) endgame\(\);", source(f"src/{program}/*.cpp"))
                self.assertEqual(last + 1, runrecord.GAME_LENGTH)


class FuzzTargets(unittest.TestCase):
    def test_each_target_has_options_kept_inputs_and_a_replay(self):
        replays = source("tests/*/regressions_test.cpp")
        targets = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(ROOT, "fuzz", "*.cpp")))
        self.assertTrue(targets)
        for name in targets:
            with self.subTest(name):
                found(r"(?m)^// Fuzzed with: (-max_len=\d+.*)$", source(f"fuzz/{name}.cpp"))
                kept = os.path.join(ROOT, "tests", "regressions", name)
                self.assertTrue(os.path.isdir(kept) and os.listdir(kept), f"no inputs kept in {kept}")
                self.assertIn(f'"{name}"', replays, f"no test in tests/*/regressions_test.cpp replays {name}")


if __name__ == "__main__":
    unittest.main()
