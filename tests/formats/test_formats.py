#!/usr/bin/python3
# The owners of tovi's file formats (tools/formats/): weight files, agents' logs, the run directory and
# the record of a game in it, the team name and the benchmarks' percentile.
import hashlib
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from formats import agentlog, percentile, rundir, runrecord, teamname, weights  # noqa: E402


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
            (good * 200 + b"9" * 5000 + b" \n" + good * 233, "line 201 is not one weight"),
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
        self.assertEqual(agentlog.progress(b"Agent 7 team t still working turn " + b"9" * 5000), ("7", None))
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


def agent_facts(n, **kw):
    """One agent of a game that ended well, as the launcher hands it to the record."""
    facts = {"n": n, "program": "Tovig" if n == 1 else "Tovi", "unum": str(n), "cycle": "6000", "init": None,
             "ended": "itself", "status": 0, "signal": None, "killed": False,
             "kicks": (3, 1, [(2, 1), (1, 0), (0, 0)], 0), "last_error": None, "refusal": None,
             "output_error": None, "stderr_error": None, "unsaved": [], "goals": {"l": 0, "r": 0},
             "first_cycle": 5900, "body_cycle": None, "time_over": False}
    facts.update(kw)
    return facts


def match_facts(tmp):
    """A match on the practice server: the right team's agent 2 killed from outside, and it won 0-1."""
    server = {"score": (0, 1), "cycle": 6000, "game_log": None, "command_log": None,
              "players": {("a", 1): {"side": "l", "kick": 4}, ("a", 2): {"side": "l", "kick": 2},
                          ("b", 1): {"side": "r", "kick": 5, "extra_body": 1, "refused_moves": 0},
                          ("b", 2): {"side": "r", "kick": 1, "extra_body": 2, "refused_moves": 3}}}
    teams = [{"label": name, "side": side, "dir": os.path.join(tmp, key), "weights": None,
              "weights_note": "kept", "agents": [agent_facts(1), agent_facts(2)]}
             for name, side, key in (("a", "l", "left"), ("b", "r", "right"))]
    teams[1]["agents"][1].update(cycle="3100", ended="signal", status=137, signal="SIGKILL", kicks=None)
    return {"host": "localhost", "port": 6000, "speed_text": "2.5", "cycle_ms": 40, "practice": True,
            "rundir": tmp, "page": None, "server_silent": False, "refused": None,
            "server_text": "ended at cycle 6000", "server": server, "teams": teams}


class RunRecord(unittest.TestCase):
    def test_match_written_and_read_back_as_a_series_row(self):
        with tempfile.TemporaryDirectory() as d:
            facts = match_facts(d)
            record = runrecord.build(facts, ["earlier"])
            text = runrecord.text(facts, record)
            rundir.write_summary(d, record, text)
            with open(os.path.join(d, "summary.txt"), "rb") as f:
                self.assertEqual(f.read().decode("latin-1"), text)
            lines = text.splitlines()
            self.assertIn("team b (right): score 1-0, kick commands 6, judged good 3 and bad 1, missed slots 0, extra body "
                          "commands 3, refused moves 3, agents failed: 2", lines)
            self.assertIn("    1  Tovig       1   6000  itself         0     3    1  (2/1 1/0 0/0)  0", lines)
            self.assertIn("  extra body commands in a cycle, by uniform number: 1:1 2:2", lines)
            at = lines.index("    2  Tovi        2   3100  signal       137     -    -")
            self.assertEqual(lines[at + 1], "       ended by SIGKILL, sent from outside the launcher")
            row = runrecord.series_columns(runrecord.read(d), 5900)
        self.assertEqual(record["problems"], ["earlier"])
        self.assertEqual((record["complete"], record["cycles"], record["speed"]), (True, 6000, 2.5))
        self.assertEqual((row["cycles"], row["goals_for"], row["goals_against"]), (100, 0, 1))
        self.assertEqual((row["own_kicks"], row["own_good_share"], row["opp_agents_failed"]), (6, 0.75, [2]))
        self.assertEqual((row["opp_good"], row["opp_extra_body"], row["opp_refused_moves"]), (3, 3, 3))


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
