#!/usr/bin/python3
# The owners of tovi's file formats (tools/formats/): weight files, agents' logs, the run directory,
# the team name and the benchmarks' percentile.
import hashlib
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from formats import agentlog, percentile, rundir, teamname, weights  # noqa: E402


class Weights(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def test_write_read_and_sha(self):
        layers = {"KickNeural1": [0.5] * 1350, "KickNeural2": [-1.25] * 433 + [1e-7]}
        weights.write(self.dir, layers)
        self.assertIsNone(weights.problem(self.dir))
        with open(os.path.join(self.dir, "KickNeural2"), "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"-1.250000 \n") and text.endswith(b"\n0.000000 \n"))
        got = weights.read(self.dir)
        self.assertEqual((got["KickNeural1"][0], got["KickNeural2"][-1]), (0.5, 0.0))
        with open(os.path.join(self.dir, "KickNeural1"), "rb") as f:
            both = f.read() + text
        self.assertEqual(weights.sha(self.dir), hashlib.sha256(both).hexdigest())
        self.assertEqual(os.listdir(self.dir).count(".KickNeural1.new"), 0)
        with self.assertRaisesRegex(ValueError, "KickNeural2: 3 numbers, not 434"):
            weights.write(self.dir, {"KickNeural1": [0] * 1350, "KickNeural2": [0] * 3})

    def test_numbers_written_as_the_agents_read_them_back(self):
        # The agents read a weight as a float: a number beyond its precision comes back otherwise.
        cases = [(0.0875, "0.087500"), (-0.04375, "-0.043750"), (123.456789, "123.456787"),
                 (-0.0000004, "-0.000000"), (16777217.0, "16777216.000000")]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(weights.as_loaded(value), text)
                self.assertEqual(weights.as_loaded(float(text)), text)

    def test_problems(self):
        good = b"0.000000 \n"
        cases = [
            (None, "is missing"),
            (b"", "0 lines, not 434"),
            (good * 433, "433 lines, not 434"),
            (good * 400 + b"0.5 \n" + good * 33, "line 401 is not one weight"),
            (good * 433 + b"0.000000 ", "its last line has no line end"),
            (good * 434 + b"1" * 70000, "longer than 65536 bytes"),
            (good * 200 + b"nan \n" + good * 233, "line 201 is not one weight"),
        ]
        weights.write_zero(self.dir)
        path = os.path.join(self.dir, "KickNeural2")
        for data, want in cases:
            with self.subTest(want=want):
                if data is None:
                    os.remove(path)
                else:
                    with open(path, "wb") as f:
                        f.write(data)
                self.assertEqual(weights.problem(self.dir), f"{path} is damaged: {want}" if data is not None else f"{path} {want}")
                self.assertFalse(weights.pair_complete(self.dir))
                with self.assertRaises(ValueError):
                    weights.read(self.dir)


class AgentLog(unittest.TestCase):
    def test_counts_and_progress(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertIsNone(agentlog.agent_counts(d))
            with open(os.path.join(d, "ToviG.log"), "wb") as f:
                f.write(b"Changing event to hkick_off_l\ngood kick Turn 3\ngood kick3 Turn 9\nbad kick2 Turn 4\n"
                        b"good kicks Turn 5\nMissed slot 7\nbad kick Turn\n")
            c = agentlog.agent_counts(d)
        self.assertEqual((c["good"], c["bad"], c["missed"]), (2, 2, 1))
        self.assertEqual(c["kinds"], [(1, 1), (0, 1), (1, 0)])
        self.assertEqual(agentlog.progress(b"Agent 7 team tovi2 still working turn 200 "), ("7", "200"))
        self.assertIsNone(agentlog.progress(b"gfs (see 12 ...)"))


class RunDir(unittest.TestCase):
    def test_fresh_directories_and_latest(self):
        with tempfile.TemporaryDirectory() as d:
            old = os.getcwd()
            os.chdir(d)
            try:
                first, second = rundir.fresh(), rundir.fresh()
                self.assertNotEqual(first, second)
                self.assertEqual(os.readlink(os.path.join("runs", "latest")), os.path.basename(second))
                self.assertEqual(rundir.create(None), os.path.realpath(os.path.join("runs", "latest")))
                rundir.write_summary(first, {"complete": True, "teams": []}, "the text\n")
                self.assertEqual(rundir.read_summary(first), {"version": 1, "complete": True, "teams": []})
                self.assertIsNone(rundir.read_summary(second))
                with open(os.path.join(second, "summary.json"), "w") as f:
                    f.write('{"version": 2}')
                with self.assertRaisesRegex(ValueError, "summary version 2"):
                    rundir.read_summary(second)
                open("file", "w").close()
                with self.assertRaisesRegex(rundir.RunDirError, "cannot create"):
                    rundir.fresh("file")
            finally:
                os.chdir(old)


class Names(unittest.TestCase):
    def test_team_names(self):
        for name, ok in (("tovi", True), ("A-b_9", True), ("x" * 15, True), ("x" * 16, False), ("", False),
                         ("a b", False), ("a(b", False), ("tövi", False), ("a\n", False)):
            with self.subTest(name=name):
                self.assertEqual(teamname.valid(name), ok)

    def test_percentile_by_rank(self):
        # The rounded rank of the C++ benchmarks: p/100 of the way from the smallest to the largest.
        values = [5, 1, 4, 2, 3]
        for p, want in ((0, 1), (50, 3), (62, 3), (63, 4), (99, 5), (100, 5)):
            with self.subTest(p=p):
                self.assertEqual(percentile.percentile(values, p), want)
        self.assertIsNone(percentile.percentile([], 50))
        self.assertEqual(percentile.percentile([7], 99), 7)


if __name__ == "__main__":
    unittest.main()
