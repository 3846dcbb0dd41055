"""Tests of the game-log reader against the official server's log and broken copies of it."""

import gzip
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from gamelog import rcg  # noqa: E402

FIXTURE = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs', 'game-300-cycles.rcg.gz')
with gzip.open(FIXTURE, 'rt', encoding='latin-1') as _f:
    LINES = _f.read().splitlines()
FIRST_SHOW = next(i for i, line in enumerate(LINES) if line.startswith('(show'))


def older(line, version):
    """The fixture's show line as versions 4 (no focus, stamina capacity or
    change_focus counter) and 5 (no focus or change_focus counter) write it."""
    line = re.sub(r' \(fp [^)]*\)', '', line)
    line = re.sub(r' \(c ((?:\d+ ){10}\d+) \d+\)', r' (c \1)', line)
    if version == 4:
        line = re.sub(r' \(s (\S+ \S+ \S+) \S+\)', r' (s \1)', line)
    return line


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, data, name='game.rcg', compress=False):
        path = os.path.join(self.dir.name, name)
        if isinstance(data, str):
            data = data.encode('latin-1')
        with (gzip.open if compress else open)(path, 'wb') as f:
            f.write(data)
        return path

    def error(self, path):
        with self.assertRaises(rcg.GameLogError) as caught:
            rcg.read(path)
        return str(caught.exception)


class FixtureGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.game = rcg.read(FIXTURE)

    def test_header_and_parameters(self):
        g = self.game
        self.assertEqual(g.version, 6)
        self.assertEqual(g.server_param['goal_width'], 14.02)
        self.assertEqual(g.server_param['half_time'], 300)
        self.assertIsInstance(g.server_param['coach_msg_file'], str)
        self.assertIn('player_types', g.player_param)
        self.assertEqual([t['id'] for t in g.player_types], list(range(18)))
        self.assertEqual(g.result, '(result 202612250126 tovi_1-vs-null)')
        self.assertIsNone(g.truncated)

    def test_one_frame_per_show_line_with_mode_and_score_in_force(self):
        g = self.game
        self.assertEqual(len(g.frames), sum(line.startswith('(show') for line in LINES))
        self.assertEqual(g.playmodes[0], (1, 'kick_off_l'))
        self.assertIn((244, 'goal_l'), g.playmodes)
        self.assertEqual(g.teams[0], (1, 'tovi', 'null', 0, 0))
        self.assertEqual(g.teams[-1], (300, 'tovi', 'null', 1, 0))
        by_time = {}
        for f in g.frames:
            by_time.setdefault(f.time, []).append(f)
        self.assertEqual((by_time[1][0].mode, by_time[1][0].score), ('kick_off_l', (0, 0)))
        self.assertEqual((by_time[243][0].mode, by_time[243][0].score), ('play_on', (0, 0)))
        self.assertGreater(len(by_time[244]), 1)  # the cycle stands while the game is stopped
        self.assertTrue(all(f.mode == 'goal_l' and f.score == (1, 0) for f in by_time[244]))
        self.assertEqual(by_time[245][0].mode, 'kick_off_r')
        self.assertEqual(by_time[244][0].ball, (52.7555, -0.6231, 0.0, 0.0))

    def test_player_slots(self):
        f = self.game.frames[0]
        self.assertEqual([(p.side, p.unum) for p in f.players],
                         [(s, u) for s in 'lr' for u in range(1, 12)])
        goalie, second, empty = f.players[0], f.players[1], f.players[11]
        self.assertEqual((goalie.state, goalie.goalie, goalie.x, goalie.y), (0x9, True, -50, 0))
        self.assertEqual((second.type, second.body, second.effort), (1, -29.329, 0.844555))
        self.assertEqual((goalie.stamina, goalie.recovery, goalie.capacity), (8000, 1, 130600))
        self.assertEqual(goalie.counts, dict.fromkeys(rcg.COUNT_NAMES, 0) | {'turn': 1, 'move': 1})
        self.assertEqual((empty.active, empty.x, empty.y), (False, 3, -37))
        # The kick counter only grows, and the fixture's game has kicks.
        kicks = [sum(p.counts['kick'] for p in fr.players) for fr in self.game.frames]
        self.assertEqual(kicks, sorted(kicks))
        self.assertGreater(kicks[-1], 0)


class Versions(Case):
    reference = rcg.read(FIXTURE)

    def test_versions_4_to_6_read_alike(self):
        shows = LINES[FIRST_SHOW:FIRST_SHOW + 3]
        for version in (4, 5, 6):
            with self.subTest(version=version):
                body = [older(s, version) if version < 6 else s for s in shows]
                g = rcg.read(self.write('\n'.join([f'ULG{version}'] + LINES[1:FIRST_SHOW] + body) + '\n'))
                self.assertEqual(g.version, version)
                self.assertEqual(len(g.frames), 3)
                for p, q in zip(g.frames[2].players, self.reference.frames[2].players):
                    self.assertEqual((p.x, p.y, p.body, p.stamina, p.effort, p.counts),
                                     (q.x, q.y, q.body, q.stamina, q.effort, q.counts))
                    self.assertEqual(p.capacity, None if version == 4 else q.capacity)

    def test_plain_and_compressed_alike(self):
        text = '\n'.join(LINES) + '\n'
        plain = rcg.read(self.write(text))
        packed = rcg.read(self.write(text, 'game.rcg.gz', compress=True))
        self.assertEqual(len(plain.frames), len(packed.frames))
        self.assertEqual(plain.frames[-1].ball, packed.frames[-1].ball)

    def test_pointing_arm_and_attention_are_read(self):
        show = LINES[FIRST_SHOW].replace('((l 2) 1 0x1 -3 0 0 0 -29.329 0 (v h 90) (fp 0 0) (s 8000 0.844555 1 130600)',
                                         '((l 2) 1 0x1 -3 0 0 0 -29.329 0 10 -5 (v h 90) (fp 0 0) (s 8000 0.844555 1 130600) (f r 3)')
        self.assertNotEqual(show, LINES[FIRST_SHOW])
        g = rcg.read(self.write('\n'.join(LINES[:FIRST_SHOW] + [show]) + '\n'))
        self.assertEqual((g.frames[0].players[1].x, g.frames[0].players[1].body), (-3, -29.329))


class BadInput(Case):
    def test_errors_name_file_and_line(self):
        head = '\n'.join(LINES[:FIRST_SHOW]) + '\n'
        n = FIRST_SHOW + 1  # number of the first show line
        short = re.sub(r' \(\(r 11\).*\)\)\)$', ')', LINES[FIRST_SHOW])
        cases = [
            ('empty', b'', 1, 'empty'),
            ('binary v2', b'ULG\x02\x00\x00garbage', 1, 'binary game log of version 2'),
            ('binary v3', b'ULG\x03', 1, 'binary game log of version 3'),
            ('not a log', b'hello world\n', 1, 'not a game log'),
            ('version 7', b'ULG7\n', 1, 'version 7'),
            ('21 slots', head + short + '\n' + LINES[FIRST_SHOW] + '\n', n, '21 player slots, 22 expected'),
            ('bad slot', head + LINES[FIRST_SHOW].replace('((l 5) 4 0x1 -20', '((l 5) 4 0x1 x') + '\n',
             n, 'player slot 5 unreadable'),
            ('twice', head + LINES[FIRST_SHOW].replace('((l 5)', '((l 4)') + '\n', n, 'twice'),
            ('garbage line', head + 'zzz\n', n, 'not a game log line'),
            ('unbalanced', head + '(team 1 a b 0 0\n' + LINES[FIRST_SHOW] + '\n', n, 'unbalanced'),
            ('no newlines', b'ULG6\n' + b'(' * (rcg.MAX_LINE + 10), 2, 'longer than'),
        ]
        for name, data, line, what in cases:
            with self.subTest(name):
                path = self.write(data)
                text = self.error(path)
                self.assertTrue(text.startswith(f'{path}:{line}: '), text)
                self.assertIn(what, text)

    def test_missing_file_and_broken_gzip(self):
        path = os.path.join(self.dir.name, 'nothing.rcg')
        self.assertIn('cannot open', self.error(path))
        broken = self.write(b'\x1f\x8bnot really')
        self.assertTrue(self.error(broken).startswith(broken + ':1: '))

    def test_cut_off_end_keeps_what_came_before(self):
        text = '\n'.join(LINES[:FIRST_SHOW + 5]) + '\n' + LINES[FIRST_SHOW + 5][:700]
        g = rcg.read(self.write(text))
        self.assertEqual(len(g.frames), 5)
        self.assertIn(f'line {FIRST_SHOW + 6}', g.truncated)
        self.assertIsNone(g.result)
        # A compressed log cut off in its gzip stream: the same, at the line it reached.
        data = gzip.compress(('\n'.join(LINES) + '\n').encode())
        g = rcg.read(self.write(data[:len(data) // 2], 'cut.rcg.gz'))
        self.assertTrue(0 < len(g.frames) < 300)
        self.assertIn('ends early at line', g.truncated)


if __name__ == '__main__':
    unittest.main()
