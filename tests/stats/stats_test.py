"""Tests of tovi-stats: the figures of the official server's whole game, the
verdicts against a spread of games and the command line."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from gamelog import rcg  # noqa: E402
from stats import figures  # noqa: E402

LOGS = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs')
FULL = os.path.join(LOGS, 'full-game-6000.rcg.gz')
SHORT = os.path.join(LOGS, 'game-300-cycles.rcg.gz')
COMMAND = os.path.join(ROOT, 'tovi-stats')


class Figures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.full = {n: (v, c) for n, v, c in figures.figures(rcg.read(FULL))}

    def test_counts_of_the_official_game(self):
        # As its command log has them: 2914 cycles of play_on, 16 kick-ins, 32 drop
        # balls of which 2 in play (a stuck ball) do not show in the game log, ...
        expected = {'play_on share': 2914, 'goals': 2, 'kick_in': 16, 'corner_kick': 7, 'goal_kick': 4,
                    'kick_off': 4, 'free_kick': 2, 'free_kick_fault': 1, 'offside': 1, 'drop_ball': 30,
                    'catches': 0}
        self.assertEqual({n: self.full[n][1] for n in expected}, expected)
        self.assertAlmostEqual(self.full['play_on share'][0], 2914 / 5998)
        self.assertAlmostEqual(self.full['kick_in'][0], 16 * 1000 / 2914)

    def test_a_goal_kick_in_play_without_a_kick_is_no_drop_ball(self):
        figs = {n: c for n, _, c in figures.figures(rcg.read(os.path.join(LOGS, 'match-goal-kick.rcg.gz')))}
        self.assertEqual((figs.get('goal_kick'), figs.get('drop_ball', 0), figs['kicks']), (1, 0, 2))

    def test_levels_are_plausible(self):
        for name, lo, hi in [('ball speed after kick', 0.5, 3), ('ball speed in play', 0.05, 3),
                             ('distance per player', 10, 1050), ('dashes per player', 10, 1000),
                             ('turns per player', 10, 1000), ('stamina at end', 0, 8000)]:
            self.assertTrue(lo < self.full[name][0] < hi, name)


class Judge(unittest.TestCase):
    def test_verdicts_against_a_spread(self):
        references = [
            [('cycles', 6000, None), ('kicks', 20.0, 50), ('kick_in', 6.0, 16), ('speed', 1.0, None), ('goals', 1.0, 12)],
            [('cycles', 6000, None), ('kicks', 30.0, 70), ('kick_in', 10.0, 26), ('speed', 2.0, None)],
        ]
        ranges = figures.spread(references)
        self.assertEqual(ranges['kicks'], (20.0, 30.0, 50))
        self.assertEqual(ranges['goals'], (0.0, 1.0, 0))  # not shown in the second game: 0 there
        self.assertEqual(ranges['speed'], (1.0, 2.0, None))
        cases = [  # (figure, value, verdict at a margin of 10 %)
            ('kicks', 25.0, 'ok'), ('kicks', 32.9, 'ok'), ('kicks', 33.1, 'off'), ('kicks', 18.1, 'ok'),
            ('kicks', 17.9, 'off'), ('kick_in', 11.0, 'ok'), ('kick_in', 0.0, 'off'),
            ('speed', 0.91, 'ok'), ('speed', 2.21, 'off'),
            ('goals', 50.0, 'rare'), ('drop_ball', 9.0, 'rare'),  # too few in a reference; in none
        ]
        for name, value, verdict in cases:
            rows = {r[0]: r for r in figures.judge(ranges, [('cycles', 6000, None), (name, value, 40)])}
            self.assertEqual(rows[name][4], verdict, (name, value))
        rows = {r[0]: r[4] for r in figures.judge(ranges, [('kicks', 33.1, 80)], margin=0.25)}
        self.assertEqual(rows['kicks'], 'ok')
        self.assertEqual(rows['speed'], 'off')  # a figure the game lacks counts 0


class CommandLine(unittest.TestCase):
    def run_stats(self, *args):
        return subprocess.run([COMMAND, *args], capture_output=True, text=True)

    def test_columns_csv_and_comparison(self):
        done = self.run_stats(SHORT, SHORT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout.splitlines()[0], r'^figure +game-300-cycles.rcg.gz +game-300-cycles.rcg.gz$')
        self.assertIn('\nkicks: the kicks that reached the ball', done.stdout)  # unlike the summary's kick commands
        rows = self.run_stats(SHORT, '--csv').stdout.splitlines()
        self.assertEqual(len(rows), 2)
        self.assertEqual(rows[0].split(',')[:3], ['log', 'cycles', 'cycles n'])
        self.assertEqual(rows[1].split(',')[0], SHORT)
        same = self.run_stats(SHORT, '--against', SHORT)
        self.assertEqual(same.returncode, 0)
        self.assertIn('against 1 reference game(s), their range widened by 10 %', same.stdout)
        self.assertRegex(same.stdout, r'kick_off +14\.815–14\.815 +2 +14\.815 +rare')
        self.assertEqual(self.run_stats(SHORT, '--against', FULL).returncode, 1)
        # Everything that is not negative lies inside a range widened by more than its lowest end.
        self.assertEqual(self.run_stats(SHORT, '--against', FULL, '--margin', '1000').returncode, 0)
        with tempfile.TemporaryDirectory() as refs:
            for name in ('a.rcg.gz', 'b.rcg.gz', 'notes.txt'):
                shutil.copy(SHORT, os.path.join(refs, name))
            done = self.run_stats(SHORT, '--against', refs, FULL)
            self.assertIn('against 3 reference game(s)', done.stdout)

    def test_the_references_before_the_games(self):
        # --against takes every file after it: the games then go after "--", and without them the
        # error says so.
        done = self.run_stats('--against', SHORT, SHORT)
        self.assertEqual(done.returncode, 2)
        self.assertIn('--against takes every file after it, so give the games first', done.stderr)
        self.assertEqual(self.run_stats('--against', SHORT, '--', SHORT).returncode, 0)

    def test_errors(self):
        self.assertEqual(self.run_stats().returncode, 2)
        self.assertEqual(self.run_stats('--bogus', SHORT).returncode, 2)
        done = self.run_stats(__file__)
        self.assertEqual(done.returncode, 1)
        self.assertIn('stats_test.py:1:', done.stderr)
        self.assertEqual(self.run_stats(SHORT, '--margin', '-5', '--against', SHORT).returncode, 2)
        with tempfile.TemporaryDirectory() as empty:
            done = self.run_stats(SHORT, '--against', empty)
            self.assertEqual(done.returncode, 1)
            self.assertIn('no game log', done.stderr)


if __name__ == '__main__':
    unittest.main()
