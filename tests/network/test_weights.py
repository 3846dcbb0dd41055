#!/usr/bin/python3
"""tovi-weights: the kick a pair of weight files chooses over the fixed sample, two pairs compared,
and bad directories."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from formats import weights  # noqa: E402
from network import choice  # noqa: E402

W1 = (choice.INPUTS + 1) * choice.HIDDEN


def w1(m, j):
    """Index of W1[m][j]: input m (0 the bias) to hidden unit j (1 to 30)."""
    return choice.HIDDEN * m + j - 1


def w2(j, k):
    """Index of W2[j][k]: hidden unit j (0 the bias) to output k (1 to 14)."""
    return W1 + choice.OUTPUTS * j + k - 1


def run(*args):
    return subprocess.run([os.path.join(ROOT, "tovi-weights"), *args], capture_output=True, text=True, timeout=60)


class Weights(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tovi-weights.")
        self.addCleanup(self.tmp.cleanup)

    def pair(self, name, changes):
        values = [0.0] * (W1 + (choice.HIDDEN + 1) * choice.OUTPUTS)
        for i, v in changes.items():
            values[i] = v
        d = os.path.join(self.tmp.name, name)
        os.makedirs(d)
        weights.write(d, {"KickNeural1": values[:W1], "KickNeural2": values[W1:]})
        return d

    def test_the_kick_follows_the_input_through_both_layers(self):
        # Output 3 leads by its bias; hidden unit 4, on only while the far goal is ahead in band 1
        # (input 22), lifts output 7 above it. A transposed layer would choose otherwise.
        d = self.pair("a", {w2(0, 3): 1.0, w1(0, 4): -5.0, w1(22, 4): 10.0, w2(4, 7): 5.0})
        p = run("--json", d)
        self.assertEqual(p.returncode, 0, p.stderr)
        got = json.loads(p.stdout)["pairs"][0]
        on = int(choice.sample()[:, 22].sum())
        self.assertTrue(0 < on < choice.SITUATIONS)
        want = [0] * 14
        want[6], want[2] = on, choice.SITUATIONS - on
        self.assertEqual((got["kicks"], got["distinct"], got["not_zero"]), (want, 2, 4))
        self.assertEqual((got["largest"], got["largest_at"]), (10.0, "KickNeural1 line 664: input 22 to hidden unit 4"))

    def test_ties_choose_the_first_kick_and_a_collapse_is_named(self):
        cases = [({}, 1), ({w2(0, 9): 0.5, w2(0, 12): 0.5}, 9)]
        for changes, kick in cases:
            with self.subTest(kick=kick):
                d = self.pair(f"tie{kick}", changes)
                p = run(d)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(f"every situation chooses kick {kick} (the network has collapsed onto one kick)",
                              p.stdout)

    def test_two_pairs_compared(self):
        a = self.pair("a", {w2(0, 3): 1.0})
        b = self.pair("b", {w2(0, 3): 1.0, w2(0, 5): 2.0, w1(7, 1): -0.5})
        p = run(a, b)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("weights that differ: 2 of 1784; the largest difference 2.000000 "
                      "(KickNeural2 line 5: bias to output 5)", p.stdout)
        self.assertIn(f"the same kick in 0 of {choice.SITUATIONS} situations (0.0 %)", p.stdout)
        p = run(a, a, "--json")
        self.assertEqual(json.loads(p.stdout)["compared"]["same_kick"], choice.SITUATIONS)

    def test_a_match_directory_holds_the_two_teams(self):
        match = os.path.join(self.tmp.name, "match")
        left, right = self.pair("match/left", {w2(0, 3): 1.0}), self.pair("match/right", {})
        p = run(match)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(f"A {left}: 1 of 1784", p.stdout)
        self.assertIn(f"B {right}: 0 of 1784", p.stdout)
        p = run(match, left)
        self.assertEqual(p.returncode, 2)
        self.assertIn("a match's directory holds two pairs (left/ and right/)", p.stderr)

    def test_bad_directories(self):
        short = self.pair("short", {})
        with open(os.path.join(short, "KickNeural2"), "a") as f:
            f.write("1.000000 \n")
        cases = [(os.path.join(self.tmp.name, "none"), "KickNeural1 is missing"),
                 (short, "KickNeural2 is damaged: 435 lines, not 434")]
        for d, why in cases:
            with self.subTest(why=why):
                p = run(d)
                self.assertEqual((p.returncode, p.stdout), (1, ""))
                self.assertEqual(p.stderr, f"tovi-weights: {d}/{why}\n")
        p = run(short, short, short)
        self.assertEqual(p.returncode, 2)
        self.assertIn("one directory, or two to compare", p.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
