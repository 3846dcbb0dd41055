#!/usr/bin/python3
"""tovi-series with stand-in games: the real launcher runs stand-in agents and a stand-in server
(stand-in/), so series, results.csv, resume, interruption, bad input and the report are checked in
seconds. TOVI_REAL_BIN=DIR adds one short series of real games with the programs of DIR."""
import csv
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERIES = os.path.join(ROOT, "tovi-series")
STANDIN = os.path.join(HERE, "stand-in")
sys.path.insert(0, os.path.join(ROOT, "tools"))

from formats import runrecord  # noqa: E402
from series import gather, intervals, kicks, report, results, why  # noqa: E402
from series.results import COLUMNS  # noqa: E402


def free_block():
    """The first port of a block of ten of which none is bound."""
    for _ in range(50):
        base = random.randrange(27000, 28900, 10)
        socks = []
        try:
            for p in range(base, base + 10):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(s)
                s.bind(("127.0.0.1", p))
            return base
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no free block of ten UDP ports in 27000-28999")


def series(*args, env=None, bin_dir=STANDIN, players=1, check=None):
    cmd = [SERIES, "--quiet", "--players", str(players), "--bin", bin_dir] + list(args)
    if "--port-base" not in args and "--host" not in args and "--gather" not in args:
        cmd += ["--port-base", str(free_block())]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=240, env=dict(os.environ, **(env or {})))
    if check is not None and p.returncode != check:
        raise AssertionError(f"{' '.join(cmd)}: status {p.returncode}, not {check}\n{p.stdout}\n{p.stderr}")
    return p


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def text(path):
    with open(path, errors="replace") as f:
        return f.read()


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def sha(directory):
    h = hashlib.sha256()
    for f in ("KickNeural1", "KickNeural2"):
        with open(os.path.join(directory, f), "rb") as fh:
            h.update(fh.read())
    return h.hexdigest()


class Intervals(unittest.TestCase):
    def test_wilson(self):
        for k, n, want in [(50, 100, (0.4038, 0.5962)), (0, 10, (0.0, 0.2775)), (10, 10, (0.7225, 1.0)),
                           (1, 3, (0.0615, 0.7923))]:
            lo, hi = intervals.wilson(k, n)
            self.assertAlmostEqual(lo, want[0], places=4, msg=(k, n))
            self.assertAlmostEqual(hi, want[1], places=4, msg=(k, n))
        self.assertIsNone(intervals.wilson(0, 0))
        # The counts whose rounding put a bound just inside 0 or 1, which broke the error bars.
        for n in (3, 6, 7, 12, 14, 24):
            self.assertEqual(intervals.wilson(0, n)[0], 0.0, n)
        for n in (10, 13, 25):
            self.assertEqual(intervals.wilson(n, n)[1], 1.0, n)

    def test_pooled_window_weights_each_kick_alike(self):
        # Game 2 with 1 verdict does not swing the average as a mean of shares would.
        self.assertEqual(intervals.pooled_window([0, 1, 9], [0, 1, 9], 2), [None, 1.0, 1.0])
        self.assertEqual(intervals.pooled_window([1, 0, 3], [10, 10, 10], 2), [0.1, 0.05, 0.15])

    def test_mean_interval(self):
        m, lo, hi = intervals.mean_interval([1.0, 2.0, 3.0, None])
        self.assertEqual(m, 2.0)
        self.assertAlmostEqual(hi - m, 4.303 * 1.0 / 3 ** 0.5, places=3)
        self.assertEqual(intervals.mean_interval([0.5]), (0.5, None, None))
        # Welch: equal spread and count on both sides; one value on a side gives none.
        d, lo, hi = intervals.difference_interval([1.0, 2.0, 3.0], [0.0, 1.0, 2.0])
        self.assertEqual(d, 1.0)
        self.assertAlmostEqual(hi - d, 2.776 * (2 / 3) ** 0.5, places=3)
        self.assertIsNone(intervals.difference_interval([1.0], [0.0, 1.0]))


def row(series, kind, keep, game, good, bad, learner="greedy"):
    r = dict.fromkeys(COLUMNS, "")
    r.update(series=series, kind=kind, keep=keep, game=str(game), status="complete", own_good=str(good),
             own_bad=str(bad), goals_for="1", goals_against="1", own_distinct_kicks="2", learner=learner)
    return r


class Verdict(unittest.TestCase):
    """The verdict comes from the spread between series, not from the pooled verdicts."""

    def arm(self, kind, keep, shares, learner="greedy"):
        """A series per share pair (first games, last games) of 10 games with 20 verdicts each."""
        out = []
        for i, (first, last) in enumerate(shares):
            for g in range(1, 11):
                share = first if g <= 5 else last
                out.append(row(f"{keep or kind}-{learner}-{i}", kind, keep, g, round(20 * share),
                               20 - round(20 * share), learner))
        return out

    def test_learning_seen_and_not_seen(self):
        flat = [(0.4, 0.38), (0.3, 0.33), (0.5, 0.49), (0.35, 0.36)]
        cases = [
            ("rise", [(0.3, 0.6), (0.4, 0.65), (0.35, 0.7), (0.3, 0.55)], "a rise beyond the noise",
             "above the baseline beyond the noise"),
            ("flat", flat, "not visible within the noise; the smallest effect this run shows 4 times in 5 is",
             "Welch over series; not visible"),
        ]
        for name, shares, change, level in cases:
            with self.subTest(name):
                rows_ = self.arm("learning", "mean", shares) + self.arm("frozen", "", flat)
                text = report.verdict(report.by_series(rows_), 5)
                self.assertIn("learning, --keep mean, 4 series: from the first 5 games to the last 5", text)
                self.assertIn(change, text)
                self.assertIn(level, text)
        # One series pooled from many verdicts still gives no interval over series.
        text = report.verdict(report.by_series(self.arm("learning", "last", [(0.1, 0.9)])), 5)
        self.assertIn("one series", text)
        self.assertNotIn("a rise beyond the noise", text)

    def test_each_learner_is_judged_against_its_own_baseline(self):
        # The bandit's baseline rises as much as the bandit within each game: no learning across games;
        # the greedy learner's baseline stays flat: its rise is learning.
        rise = [(0.3, 0.6), (0.4, 0.65), (0.35, 0.7), (0.3, 0.55)]
        flat = [(0.4, 0.38), (0.3, 0.33), (0.5, 0.49), (0.35, 0.36)]
        rows_ = (self.arm("learning", "mean", rise, "greedy") + self.arm("frozen", "", flat, "greedy")
                 + self.arm("learning", "mean", rise, "bandit") + self.arm("frozen", "", rise, "bandit"))
        said = report.verdicts(report.by_series(rows_), 5)
        greedy, bandit = said[0], said[1]
        self.assertTrue(greedy.startswith("learning, --keep mean, 4 series"), greedy)
        self.assertIn("learning visible", greedy)
        self.assertTrue(bandit.startswith("learning, --keep mean, --learner bandit, 4 series"), bandit)
        self.assertIn("Against the baseline's change (+28.8 points over 4 series): +0.0 points", bandit)
        self.assertIn("The baseline of --learner bandit", " ".join(said))

    def test_a_figure_for_each_arm_readable_at_its_size(self):
        rows_ = self.arm("learning", "mean", [(0.3, 0.6)] * 2) + self.arm("learning", "last", [(0.3, 0.4)] * 2) + \
            self.arm("frozen", "", [(0.0, 0.0), (1.0, 1.0)])
        with tempfile.TemporaryDirectory() as d:
            report.make(d, rows_, 5)
            with open(os.path.join(d, "learning.png"), "rb") as f:
                head = f.read(24)
            # One column per arm at 100 dots per inch, shown at that size on the page.
            width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
            self.assertLessEqual(abs(width - 3 * 560), 1)
            self.assertEqual(height, 1400)
            self.assertIn("baseline (every game from zero weights)", text(os.path.join(d, "report.html")))


class KickAccount(unittest.TestCase):
    """What became of each kick: judged, replaced in its cycle or later, pending; and why verdicts came."""

    def test_kicks_and_verdicts_walked_together(self):
        # (kicks as (cycle, step), verdict turns, judged, replaced same / later, pending, unmatched)
        cases = [
            ("judged", [(10, 0)], [12], 1, 0, 0, 0, 0),
            ("replaced later, the last pending", [(10, 0), (15, 0)], [], 0, 0, 1, 1, 0),
            ("a stopped clock's run", [(20, 0), (20, 3), (20, 6), (20, 9)], [21], 1, 3, 0, 0, 0),
            ("the verdict's cycle: kicks after it", [(10, 0), (12, 0)], [12], 1, 0, 0, 1, 0),
            ("the clock stood: the kick came first", [(12, 4)], [12], 1, 0, 0, 0, 0),
            ("no kick before the verdict", [], [12], 0, 0, 0, 0, 1),
            ("two verdicts on one kick", [(10, 0)], [11, 12], 1, 0, 0, 0, 1),
        ]
        for name, made, turns, judged, same, later, pending, unmatched in cases:
            with self.subTest(name):
                got = kicks.account(made, [(t, None) for t in turns])
                self.assertEqual((got["judged"], got["replaced_same"], got["replaced_later"], got["pending"],
                                  got["unmatched"]), (judged, same, later, pending, unmatched))

    def test_a_game_from_its_command_log_and_agents_logs(self):
        with tempfile.TemporaryDirectory() as d:
            rcl = ["10,0\tRecv tovi_2: (kick 100 -22)", "10,0\t(referee kick_in_l)",
                   "20,0\tRecv tovi_2: (kick 20 0)", "20,1\tRecv tovi_2: (kick 20 0)",
                   "25,0\tRecv tovi2_2: (kick 100 0)", "30,0\tRecv tovi_2: (kick 100 0)",
                   "31,0\t(referee free_kick_fault_l)", "40,0\tRecv tovi_1: (kick 100 0)",
                   "44,0\t(referee goal_r_1)"]
            write(os.path.join(d, "x.rcl"), "\n".join(rcl) + "\n")
            logs = {1: ("ToviG.log", "bad kick3 Turn 44\n"),
                    2: ("Tovi.log", "bandit learner: epsilon 0.1 rate 0.3 seed 1\ngood kick Turn 10\n"
                        "explore kick 3 Turn 20\nbad kick Turn 22\ngood kick Turn 31\n")}
            for n, (name, content) in logs.items():
                os.makedirs(os.path.join(d, "agents", str(n)))
                write(os.path.join(d, "agents", str(n), name), content)
            agents = [{"n": 1, "program": "Tovig", "unum": 1}, {"n": 2, "program": "Tovi", "unum": 2}]
            write(os.path.join(d, "summary.json"), json.dumps({"version": 1, "teams": [
                {"name": "tovi", "side": "l", "dir": d, "agents": agents}]}))
            got = kicks.game(d)["tovi"]
            self.assertEqual({k: got[k] for k in kicks.FIELDS},
                             {"made": 5, "judged": 4, "good": 2, "replaced_same": 1, "replaced_later": 0,
                              "pending": 0, "unmatched": 0, "explored": 1})
            # The kick-in in the verdict's cycle judged it; the fault is no restart the agents judge by,
            # so the mate at the ball did.
            self.assertEqual({k: v for k, v in got["causes"].items() if v},
                             {"kick_in_": 1, "opponent": 1, "mate": 1, "goal_": 1})
            self.assertTrue(os.path.exists(os.path.join(d, kicks.CACHE)))
            self.assertEqual(why.own_team(d), ("tovi", d))


class Figure(unittest.TestCase):
    def test_axes_of_draws_and_whole_shares_and_a_short_series_table(self):
        # Five games, every one a draw, shares of 1 and 0: the goal axis in whole goals, a dot at 1 or
        # 0 inside the frame, and the table's first and last games both shown.
        rows_ = [dict(row("learn-1", "learning", "mean", g, 4 * (g % 2), 3 * (1 - g % 2)), goals_for="0",
                      goals_against="0") for g in range(1, 6)]
        fig = report.draw(rows_, 5)
        try:
            share, goals = fig.axes[0], fig.axes[1]
            self.assertTrue(share.get_ylim()[0] < 0 and share.get_ylim()[1] > 1, share.get_ylim())
            ticks = [t for t in goals.get_yticks() if goals.get_ylim()[0] <= t <= goals.get_ylim()[1]]
            self.assertEqual(ticks, [-1, 0, 1])
        finally:
            report.plt.close(fig)
        cells = re.findall(r"<td>([^<]*)</td>", report.table(rows_, 5))
        self.assertEqual(cells[6], cells[7])  # the first five games are the last five
        self.assertRegex(cells[7], r"^66\.7 % \(")


class SummaryJson(unittest.TestCase):
    """The launcher's machine-readable summary, read in place of its text summary."""

    def test_read(self):
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "a"))
            team = {"name": "tovi", "side": "l", "dir": "a", "score_for": 2, "score_against": 1, "kicks": 40,
                    "good": 7, "bad": 3, "missed_slots": 1, "extra_body": 0, "refused_moves": 2,
                    "agents_failed": [4], "agents": []}
            with open(os.path.join(d, "summary.json"), "w") as f:
                json.dump({"version": 1, "complete": True, "cycles": 6000, "teams": [team, dict(team, side="r")]}, f)
            g = runrecord.read(d)
            self.assertTrue(g["complete"])
            self.assertEqual(len(g["teams"]), 2)
            t = g["teams"][0]
            self.assertEqual((t["good"], t["bad"], t["kicks"], t["agents_failed"], t["score_for"]), (7, 3, 40, [4], 2))
            self.assertEqual(t["dir"], os.path.join(d, "a"))
            with open(os.path.join(d, "summary.json"), "w") as f:
                json.dump({"version": 2, "teams": []}, f)
            with self.assertRaisesRegex(ValueError, "version 2"):
                runrecord.read(d)


class Ports(unittest.TestCase):
    def test_free_ports_by_default_never_the_official_servers(self):
        # (options, the series they play); the ports of every series must be free, away from 6000.
        from launch.server import udp_bound
        from series import cli
        for args, count in ((["--games", "3"], 2), (["--parallel", "3", "--port-block", "2"], 4)):
            with self.subTest(args=args):
                o = cli.options(cli.parse(args))
                first = o["port_base"] + 100 * o["port_block"]
                ports = range(first, first + 10 * count)
                self.assertGreaterEqual(first, 20000)
                self.assertEqual([p for p in ports if udp_bound(p)], [])


class Series(unittest.TestCase):
    """One learning and one baseline series of stand-in games, then what is done with the directory."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="series-test.")
        cls.dir = os.path.join(cls.work, "s")
        cls.first_run = series("--games", "3", "--dir", cls.dir, "--server-arg", "--no-logs", "--speed", "2.5",
                               check=0)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def copy(self, name):
        d = os.path.join(self.work, name)
        shutil.copytree(self.dir, d, symlinks=True)
        return d

    def test_rows_weights_and_report(self):
        r = rows(os.path.join(self.dir, "results.csv"))
        self.assertEqual(tuple(r[0].keys()), COLUMNS)
        help_text = subprocess.run([SERIES, "--help"], capture_output=True, text=True).stdout
        for c in COLUMNS:
            self.assertIn(c.replace("own_", "").replace("opp_", ""), help_text, c)
        learn = [x for x in r if x["series"] == "learn-1"]
        frozen = [x for x in r if x["series"] == "frozen-1"]
        self.assertEqual([x["game"] for x in learn], ["1", "2", "3"])
        self.assertEqual({x["status"] for x in r}, {"complete"})
        # Two stand-in agents: game n judges 2n kicks good in a learning series, 2 in the baseline.
        self.assertEqual([x["own_good"] for x in learn], ["2", "4", "6"])
        self.assertEqual([x["own_good"] for x in frozen], ["2", "2", "2"])
        self.assertEqual(learn[2]["own_good_share"], "0.6000")
        # Each learning game kept the mean change (every stand-in saves the same weights, so one kick).
        self.assertEqual({(x["kind"], x["keep"], x["own_distinct_kicks"]) for x in r},
                         {("learning", "mean", "1"), ("frozen", "", "1")})
        first = learn[0]
        self.assertEqual((first["goals_for"], first["goals_against"], first["own_kicks"], first["own_bad"],
                          first["own_missed_slots"], first["own_refused_moves"], first["own_extra_body"],
                          first["own_agents_failed"], first["cycles"]), ("2", "1", "8", "4", "2", "1", "2", "", "6000"))
        # Each game starts from the weights the one before kept; the baseline always from zero.
        for a, b in zip(learn, learn[1:]):
            self.assertEqual(b["own_weights_before"], a["own_weights_after"])
        self.assertEqual({x["own_weights_before"] for x in frozen}, {learn[0]["own_weights_before"]})
        self.assertEqual(learn[2]["own_weights_after"], sha(os.path.join(self.dir, learn[2]["dir"])))
        self.assertIn(" --no-logs", text(os.path.join(self.dir, first["dir"], "server.out")))
        self.assertEqual({x["speed"] for x in r}, {"2.5"})
        self.assertIn(" --cycle-ms 40 ", text(os.path.join(self.dir, first["dir"], "server.out")))
        with open(os.path.join(self.dir, "learning.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        page = text(os.path.join(self.dir, "report.html"))
        self.assertIn('src="data:image/png;base64,', page)
        self.assertIn("learning, --keep mean: too few games for a verdict", page)
        self.assertNotIn("http", page)

    def test_several_keep_rules_side_by_side(self):
        d = os.path.join(self.work, "rules")
        series("--games", "1", "--keep", "last,most", "--baseline", "0", "--dir", d, "--server-arg", "--no-logs",
               check=0)
        got = {(x["series"], x["keep"]) for x in rows(os.path.join(d, "results.csv"))}
        self.assertEqual(got, {("learn-last-1", "last"), ("learn-most-1", "most")})
        for name, rule in got:
            with open(os.path.join(d, name, "games", "001", "summary.json")) as f:
                self.assertEqual(json.load(f)["teams"][0]["weights"]["rule"], rule)
        p = series("--keep", "mean,best", "--dir", os.path.join(self.work, "badrule"), check=2)
        self.assertIn("--keep: 'mean,best' is not one or more of mean, most, last", p.stderr)

    def test_several_learners_side_by_side_each_with_its_baseline(self):
        d = os.path.join(self.work, "learners")
        series("--games", "1", "--learner", "greedy,bandit", "--dir", d, "--server-arg", "--no-logs", check=0)
        got = {(x["series"], x["kind"], x["learner"]) for x in rows(os.path.join(d, "results.csv"))}
        self.assertEqual(got, {("learn-greedy-1", "learning", "greedy"), ("frozen-greedy-1", "frozen", "greedy"),
                               ("learn-bandit-1", "learning", "bandit"), ("frozen-bandit-1", "frozen", "bandit")})
        for name, _, learner in got:
            game = os.path.join(d, name, "games", "001")
            with open(os.path.join(game, "summary.json")) as f:
                self.assertEqual(json.load(f)["teams"][0]["learner"], learner)
            self.assertEqual(text(os.path.join(game, "agents", "2", "learner")), learner + "\n")
        for value in ("bandit,bandit", "Greedy", ""):
            p = series("--learner", value, "--dir", os.path.join(self.work, "badlearner"), check=2)
            self.assertIn(f"--learner: '{value}' is not one or more of greedy, bandit", p.stderr)

    def test_a_report_that_cannot_be_made_stops_no_series(self):
        d = self.copy("noplot")
        os.remove(os.path.join(d, "learning.png"))
        os.mkdir(os.path.join(d, "learning.png"))  # the picture cannot be put in place
        p = series("--resume", "--dir", d, "--games", "5", check=0)
        r = rows(os.path.join(d, "results.csv"))
        self.assertEqual(len([x for x in r if x["series"] == "learn-1" and x["status"] == "complete"]), 5)
        self.assertEqual(p.stdout.count("the report could not be made"), 1, p.stdout)
        self.assertIn(f"the report could not be made ({os.path.join(d, 'learning.png')}, report.html)", p.stdout)
        self.assertNotIn("Traceback", p.stderr)

    def test_resume_goes_on_from_the_last_complete_game(self):
        d = self.copy("resume")
        # A game whose runner was killed left its directory without a row.
        os.makedirs(os.path.join(d, "learn-1", "games", "004"))
        series("--resume", "--dir", d, "--games", "5", check=0)
        r = [x for x in rows(os.path.join(d, "results.csv")) if x["series"] == "learn-1"]
        self.assertEqual([(x["game"], x["status"]) for x in r],
                         [("1", "complete"), ("2", "complete"), ("3", "complete"), ("4", "cut"),
                          ("4", "complete"), ("5", "complete")])
        self.assertEqual(r[3]["dir"], "learn-1/games/004-cut-1")
        self.assertEqual(r[4]["own_weights_before"], r[2]["own_weights_after"])
        self.assertEqual(r[5]["own_good"], "10")

    def test_the_same_command_again_goes_on_and_another_series_is_refused(self):
        d = self.copy("again")
        same = ("--dir", d, "--server-arg", "--no-logs", "--speed", "2.5")
        series("--games", "4", *same, check=0)
        r = rows(os.path.join(d, "results.csv"))
        self.assertEqual([x["game"] for x in r if x["series"] == "learn-1"], ["1", "2", "3", "4"])
        self.assertEqual(r[3]["own_weights_before"], r[2]["own_weights_after"])
        weights = tempfile.mkdtemp(dir=self.work)
        shutil.copy(os.path.join(d, "learn-1", "games", "001", "KickNeural1"), weights)
        shutil.copy(os.path.join(d, "learn-1", "games", "001", "KickNeural2"), weights)
        for args, says in [(("--cycles", "100"), "(--cycles full games there, 100 here)"),
                           (("--weights", weights), f"--weights other start weights (SHA-256 {r[0]['own_weights_before']}) "
                            f"there, {weights} here"),
                           ((), "(--server-arg --no-logs there, none here)")]:
            with self.subTest(args):
                p = series("--games", "5", "--dir", d, *(same[2:] if args != () else ()), *args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(f"{d} holds another series", p.stderr)
                self.assertIn(says, p.stderr)
        self.assertEqual(len(rows(os.path.join(d, "results.csv"))), 8)

    def test_results_of_before_the_speed_learner_and_clock_columns_go_on_at_speed_1_greedy_wall(self):
        d = self.copy("before-speed")
        path = os.path.join(d, "learn-1", "results.csv")
        old = [{k: v for k, v in x.items() if k not in ("speed", "learner", "clock")} for x in rows(path)]
        with open(path, "w", newline="") as f:
            w = csv.DictWriter(f, results.BEFORE_SPEED, lineterminator="\n")
            w.writeheader()
            w.writerows(old)
        series("--resume", "--dir", d, "--games", "4", "--speed", "10", check=0)
        r = [x for x in rows(path)]
        self.assertEqual([(x["game"], x["speed"], x["learner"], x["clock"]) for x in r],
                         [(str(n), "10" if n == 4 else "1", "greedy", "wall") for n in range(1, 5)])
        self.assertEqual(tuple(r[0].keys()), COLUMNS)

    def test_interruption_keeps_complete_games_and_cuts_the_running_one(self):
        # SIGTERM: the series ends its games; SIGKILL: its launcher sees it gone and ends the game itself.
        for sig, status, says in [(signal.SIGTERM, 130, "stopped by SIGTERM: typing quit"),
                                  (signal.SIGKILL, -9, "the process that started the launcher has ended")]:
            with self.subTest(sig.name):
                d = os.path.join(self.work, "cut-" + sig.name)
                p = subprocess.Popen([SERIES, "--quiet", "--players", "1", "--bin", STANDIN, "--games", "3",
                                      "--baseline", "0", "--dir", d, "--port-base", str(free_block())],
                                     env=dict(os.environ, STANDIN_GAME_S="4"), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
                game2 = os.path.join(d, "learn-1", "games", "002")
                try:
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline and not os.path.isdir(game2):
                        time.sleep(0.1)
                    time.sleep(1)
                    self.assertIn("is in use by another tovi-series", series("--resume", "--dir", d).stderr)
                    p.send_signal(sig)
                    out, _ = p.communicate(timeout=60)
                finally:
                    p.kill()
                self.assertEqual(p.returncode, status, out)
                if sig == signal.SIGKILL:
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline and not os.path.exists(os.path.join(game2, "summary.json")):
                        time.sleep(0.1)
                    self.assertEqual([x["game"] for x in rows(os.path.join(d, "results.csv"))], ["1"])
                    series("--resume", "--dir", d, "--games", "1", check=0)  # marks the game cut, plays none
                r = rows(os.path.join(d, "results.csv"))
                self.assertEqual([(x["game"], x["status"]) for x in r], [("1", "complete"), ("2", "cut")])
                cut = os.path.join(d, "learn-1", "games", "002-cut-1")
                # The launcher ended its agents with quit: they saved, and the server was stopped.
                self.assertTrue(os.path.exists(os.path.join(cut, "agents", "2", "KickNeural1")))
                self.assertIn("stopped by the launcher", text(os.path.join(cut, "summary.txt")))
                self.assertIn(says, text(os.path.join(cut, "launcher.out")))
                for f in ("summary.txt", "summary.json"):  # named by its new name
                    self.assertNotIn(os.path.join("games", "002") + os.sep, text(os.path.join(cut, f)))
                    self.assertIn(os.path.join("games", "002-cut-1"), text(os.path.join(cut, f)))
                series("--resume", "--dir", d, "--games", "3", check=0)
                r = rows(os.path.join(d, "results.csv"))
                self.assertEqual([(x["game"], x["status"]) for x in r],
                                 [("1", "complete"), ("2", "cut"), ("2", "complete"), ("3", "complete")])
                self.assertEqual(r[2]["own_weights_before"], r[0]["own_weights_after"])

    def test_bad_weights_in_the_middle_stop_the_series(self):
        for case, spoil, says in [
            ("missing", lambda p: os.remove(p), "KickNeural2 is missing"),
            ("short", lambda p: write(p, "0.500000 \n" * 433), "KickNeural2 is damaged: 433 lines"),
            ("garbage", lambda p: write(p, "0.500000 \n" * 400 + "nan \n" * 34),
             "KickNeural2 is damaged: line 401"),
        ]:
            with self.subTest(case):
                d = self.copy("weights-" + case)
                spoil(os.path.join(d, "learn-1", "games", "003", "KickNeural2"))
                p = series("--resume", "--dir", d, "--games", "4")
                self.assertNotEqual(p.returncode, 0)
                self.assertIn(os.path.join(d, "learn-1", "games", "003", "KickNeural2"), p.stderr)
                self.assertIn(says, p.stderr)
                r = rows(os.path.join(d, "results.csv"))
                self.assertEqual(len([x for x in r if x["series"] == "learn-1" and x["status"] == "complete"]), 3)
                # The baseline, from its own zero weights, went on.
                self.assertEqual(len([x for x in r if x["series"] == "frozen-1"]), 4)

    def test_damaged_series_files_are_named_and_nothing_is_rewritten(self):
        def spoil_line(d, old, new):
            path = os.path.join(d, "learn-1", "results.csv")
            with open(path, "rb") as f:
                lines = f.read().split(b"\n")
            lines[2] = lines[2].replace(old, new, 1)
            with open(path, "wb") as f:
                f.write(b"\n".join(lines))

        member = os.path.join("learn-1", "results.csv")
        for case, spoil, says in [
            ("not utf-8", lambda d: spoil_line(d, b"learn-1", b"learn\xff1"), f"{member}:3: the byte 0xff is not UTF-8"),
            ("game abc", lambda d: spoil_line(d, b",2,", b",abc,"), f"{member}:3: game 'abc' is not a game number"),
            ("game of 5000 digits", lambda d: spoil_line(d, b",2,", b"," + b"9" * 5000 + b","),
             f"{member}:3: game '{'9' * 20}' is not a game number"),
            ("missing", lambda d: os.remove(os.path.join(d, member)), f"{member} is missing"),
        ]:
            with self.subTest(case):
                d = self.copy("damaged-" + case.replace(" ", "-"))
                spoil(d)
                before = {os.path.relpath(os.path.join(r, f), d): os.path.getmtime(os.path.join(r, f))
                          for r, _, fs in os.walk(d) for f in fs}
                p = series("--resume", "--dir", d, "--games", "4")
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(says, p.stderr)
                self.assertNotIn("Traceback", p.stderr)
                after = {os.path.relpath(os.path.join(r, f), d): os.path.getmtime(os.path.join(r, f))
                         for r, _, fs in os.walk(d) for f in fs if f != "series.lock"}
                self.assertEqual(after, {k: v for k, v in before.items() if k != "series.lock"}, "nothing rewritten")
        p = series("--gather", tempfile.mkdtemp(dir=self.work))
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("nothing to gather", p.stderr)

    def test_what_resume_takes_anew_and_what_it_refuses(self):
        for args, says in [(("--window", "0"), "--window must be 1 or more, not 0"),
                           (("--window", "-3"), "--window must be 1 or more, not -3"),
                           (("--baseline", "0"), "--baseline cannot change"),
                           (("--players", "3"), "--players cannot change")]:
            with self.subTest(args):
                p = series("--resume", "--dir", self.copy("refused" + "".join(args)), *args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(says, p.stderr)
        p = series("--games", "1", "--window", "0", "--dir", os.path.join(self.work, "w0"))
        self.assertIn("--window must be 1 or more", p.stderr)
        d = self.copy("ports")
        base = free_block()
        series("--resume", "--dir", d, "--games", "4", "--port-base", str(base), check=0)
        r = rows(os.path.join(d, "results.csv"))
        self.assertEqual([x["port"] for x in r if x["game"] == "4"], [str(base), str(base + 10)])

    def test_weights_changed_between_games(self):
        d = self.copy("changed")
        with open(os.path.join(d, "learn-1", "games", "003", "KickNeural1"), "r+") as f:
            f.write("9")
        p = series("--resume", "--dir", d, "--games", "4")
        self.assertIn("changed after game 3", p.stderr)

    def test_directories_that_are_not_series(self):
        def meta(d, **kw):
            with open(os.path.join(d, "series.json"), "w") as f:
                json.dump(dict({"layout": "tovi-series", "version": 1, "kind": "group"}, **kw), f)

        for case, make, says in [
            ("no series.json", lambda d: write(os.path.join(d, "x"), ""), "has no series.json"),
            ("other layout", lambda d: meta(d, layout="other"), "is not of a tovi-series directory"),
            ("other version", lambda d: meta(d, version=2), "layout version 2"),
            ("not json", lambda d: write(os.path.join(d, "series.json"), "{"), "cannot be read"),
        ]:
            with self.subTest(case):
                d = tempfile.mkdtemp(dir=self.work)
                make(d)
                p = series("--resume", "--dir", d)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(says, p.stderr)
        d = os.path.join(self.work, "other")
        os.mkdir(d)
        write(os.path.join(d, "x"), "")
        p = series("--games", "1", "--dir", d)
        self.assertEqual(p.returncode, 2)
        self.assertIn("is not an empty directory", p.stderr)
        p = series("--games", "1", "--dir", os.path.join(self.work, "w"), "--weights", self.work)
        self.assertIn(f"--weights: {self.work}/KickNeural1 is missing", p.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "w")))
        for speed, says in (("3", "would make a cycle of 33.33 ms"), ("20", "'20' is not a number from 1 to 10")):
            p = series("--games", "1", "--dir", os.path.join(self.work, "speed"), "--speed", speed)
            self.assertEqual(p.returncode, 2)
            self.assertIn(says, p.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.work, "speed")))
        d = self.copy("csv")
        with open(os.path.join(d, "learn-1", "results.csv"), "a") as f:
            f.write("learn-1,learning,4\n")
        p = series("--resume", "--dir", d, "--games", "4")
        self.assertIn("learn-1/results.csv:5: 3 fields", p.stderr)

    def test_port_block_in_use(self):
        base = free_block()
        socks = []
        for port in range(base, base + 10):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", port))
            socks.append(s)
        try:
            # The first port taken: the series moves to the next one of its block.
            socks.pop().close()
            p = series("--games", "1", "--baseline", "0", "--dir", os.path.join(self.work, "port1"),
                       "--port-base", str(base), check=0)
            self.assertEqual(rows(os.path.join(self.work, "port1", "results.csv"))[0]["port"], str(base + 9))
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", base + 9))
            socks.append(s)
            p = series("--games", "1", "--baseline", "0", "--dir", os.path.join(self.work, "port2"),
                       "--port-base", str(base))
            self.assertEqual(p.returncode, 1)
            self.assertIn(f"UDP ports {base} to {base + 9} (this series' port block) are all in use", p.stderr)
        finally:
            for s in socks:
                s.close()

    def test_official_server_that_does_not_answer(self):
        d = os.path.join(self.work, "silent")
        p = series("--host", "127.0.0.1", "--port", str(free_block()), "--games", "2", "--dir", d,
                   env={"STANDIN_SILENT": "1"})
        self.assertEqual(p.returncode, 1)
        self.assertIn("does not answer", p.stderr)
        self.assertEqual([x["status"] for x in rows(os.path.join(d, "results.csv"))], ["failed"])

    def test_games_the_team_joined_late_are_played_again_three_at_most_or_counted(self):
        # Agents whose first cycle is 6000 on a server the series did not start: each game whole,
        # and late.
        d = os.path.join(self.work, "late")
        p = series("--host", "127.0.0.1", "--port", str(free_block()), "--games", "2", "--dir", d,
                   env={"STANDIN_TURN": "6000"})
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn("the team joined 3 games in a row after the kick-off", p.stderr)
        got = [(x["game"], x["status"], x["dir"]) for x in rows(os.path.join(d, "results.csv"))]
        self.assertEqual(got, [("1", "late", f"learn-1/games/001-late-{k}") for k in (1, 2, 3)])
        # Counted when asked, with the cycles the team played.
        d = os.path.join(self.work, "late-counted")
        series("--host", "127.0.0.1", "--port", str(free_block()), "--games", "2", "--count-late", "--dir", d,
               env={"STANDIN_TURN": "6000"}, check=0)
        got = [(x["status"], x["cycles"]) for x in rows(os.path.join(d, "results.csv"))]
        self.assertEqual(got, [("complete", "0")] * 2)

    def test_gather_names_the_missing_jobs_and_refuses_to_mix(self):
        out = os.path.join(self.work, "jobs")
        os.mkdir(out)
        for job in ("job-1", "job-2"):
            shutil.copytree(self.dir, os.path.join(out, job), symlinks=True)
        with open(os.path.join(self.dir, "series.json")) as f:
            made = json.load(f)["options"]
        gather.write_manifest(out, "ssh", ["job-1", "job-2", "job-3"], made, ["tovi-series"])
        p = series("--gather", out)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("2 of 3 series, missing: job-3", p.stderr)
        r = rows(os.path.join(out, "results.csv"))
        self.assertEqual(len(r), 12)
        self.assertEqual({x["host"] for x in r}, {socket.gethostname()})
        # A job made with other cycles is not mixed in unless asked; when it is, its games are counted.
        series("--games", "1", "--cycles", "100", "--server-arg", "--no-logs", "--dir", os.path.join(out, "job-3"),
               check=0)
        p = series("--gather", out)
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertIn(f"{os.path.join(out, 'job-1')} and {os.path.join(out, 'job-3')} are different series "
                      f"(--cycles full games in job-1, 100 in job-3)", p.stderr)
        p = series("--gather", out, "--mixed")
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("2 of 3 series, missing: job-3 (1 of 3 games)", p.stderr)
        self.assertEqual(len(rows(os.path.join(out, "results.csv"))), 14)

    def test_slurm_dry_run_and_what_the_engines_refuse(self):
        out = os.path.join(self.work, "slurm-out")
        p = series("--slurm", "--dry-run", "--jobs", "3", "--games", "2", "--slurm-args", "--partition=short --time=1:00:00",
                   "--dir", out, check=0)
        self.assertFalse(os.path.exists(out), "a dry run writes nothing")
        for said in ("--array=1-3", "--open-mode=append", "--partition=short --time=1:00:00",
                     "--dependency=afterany:JOBID", f"--dir {out}/job-\"$SLURM_ARRAY_TASK_ID\"",
                     "--port-block \"$SLURM_ARRAY_TASK_ID\"", "--parallel 1 --baseline 0", f"--gather {out}"):
            self.assertIn(said, p.stdout)
        self.assertNotIn("--slurm", p.stdout.split("--gather")[0].replace("--slurm-args", ""))
        hosts = os.path.join(self.work, "hosts")
        write(hosts, ":\n")
        for args, says in [(("--slurm",), "need --jobs N"),
                           (("--slurm", "--jobs", "2", "--sshloginfile", hosts), "--sshloginfile or --slurm, not both"),
                           (("--sshloginfile", hosts, "--jobs", "2", "--cleanup"), "it needs --return"),
                           (("--sshloginfile", hosts, "--jobs", "2", "--resume"), "a job started again goes on"),
                           (("--sshloginfile", os.path.join(self.work, "nofile"), "--jobs", "2"), "is not a file")]:
            with self.subTest(args):
                p = series(*args, "--dir", os.path.join(self.work, "engines"))
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(says, p.stderr)

    def test_gnu_parallel_jobs_gathered(self):
        # The command of --help and docs/learning.md, with local job slots.
        out = os.path.join(self.work, "out")
        base = free_block() - 100
        cmd = ["parallel", "-j", "2", "--workdir", ROOT, "./tovi-series", "--quiet", "--players", "1", "--bin",
               STANDIN, "--games", "2", "--noise", "--parallel", "1", "--baseline", "0", "--port-base", str(base),
               "--port-block", "{%}", "--dir", out + "/job-{#}", ":::", "1", "2"]
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=120,
                           env=dict(os.environ, PARALLEL="--will-cite"))
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        series("--gather", out, check=0)
        r = rows(os.path.join(out, "results.csv"))
        self.assertEqual(sorted((x["series"], x["game"]) for x in r),
                         [("job-1/learn-1", "1"), ("job-1/learn-1", "2"), ("job-2/learn-1", "1"),
                          ("job-2/learn-1", "2")])
        self.assertEqual({int(x["port"]) - base for x in r} <= {100, 200, 101, 201}, True, r)
        self.assertTrue(os.path.exists(os.path.join(out, "report.html")))
        self.assertEqual(series("--report", out, check=0).returncode, 0)


@unittest.skipUnless(os.environ.get("TOVI_REAL_BIN"), "TOVI_REAL_BIN names the programs for real games")
class RealSeries(unittest.TestCase):
    def test_two_short_games(self):
        with tempfile.TemporaryDirectory(prefix="series-real.") as work:
            d = os.path.join(work, "s")
            p = series("--games", "2", "--cycles", "50", "--baseline", "0", "--dir", d,
                       bin_dir=os.environ["TOVI_REAL_BIN"], players=10)
            r = rows(os.path.join(d, "results.csv"))
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr + "".join(
                text(os.path.join(d, x["dir"], "launcher.out")) for x in r if x["dir"]))
            self.assertEqual([(x["game"], x["status"], x["cycles"]) for x in r],
                             [("1", "complete", "50"), ("2", "complete", "50")])
            self.assertEqual(r[1]["own_weights_before"], r[0]["own_weights_after"])
            for x in r:
                self.assertEqual(x["own_agents_failed"], "")
                self.assertTrue(x["own_kicks"].isdigit() and x["goals_for"].isdigit(), x)
            self.assertTrue(os.path.exists(os.path.join(d, "report.html")))

    def test_matches_against_another_team_through_its_command(self):
        # tovi itself as the other team, started by tovi-team on each game's server.
        real = os.path.abspath(os.environ["TOVI_REAL_BIN"])
        other = (f"{os.path.join(ROOT, 'tovi-team')} --bin {real} --host {{host}} --port {{port}} --team other "
                 f"--players 1 --speed 10 --dir other")
        with tempfile.TemporaryDirectory(prefix="series-real.") as work:
            d = os.path.join(work, "s")
            p = series("--games", "2", "--cycles", "50", "--speed", "10", "--baseline", "0", "--match",
                       "--learner", "bandit", "--opponent", other, "--opponent-players", "2", "--dir", d,
                       bin_dir=real, players=1)
            r = rows(os.path.join(d, "results.csv"))
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr + "".join(
                text(os.path.join(d, x["dir"], "launcher.out")) for x in r if x["dir"]))
            self.assertEqual([(x["status"], x["learner"]) for x in r], [("complete", "bandit")] * 2)
            self.assertEqual(r[1]["own_weights_before"], r[0]["own_weights_after"])
            for x in r:
                self.assertTrue(x["opp_kicks"].isdigit() and x["goals_against"].isdigit(), x)
                self.assertEqual((x["opp_good"], x["opp_weights_after"]), ("", ""))
                with open(os.path.join(d, x["dir"], "summary.json")) as f:
                    opp = json.load(f)["teams"][1]
                self.assertEqual((opp["name"], opp["side"], opp["players_seen"]), ("other", "r", 2))


if __name__ == "__main__":
    unittest.main(verbosity=2)
