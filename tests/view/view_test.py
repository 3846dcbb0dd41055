"""Tests of tovi-view on bad input and of the figures its panel gives."""

import gzip
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from gamelog import rcg  # noqa: E402
from view import tally  # noqa: E402

VIEW = os.path.join(ROOT, 'tovi-view')
STATS = os.path.join(ROOT, 'tovi-stats')
FIXTURE = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs', 'game-300-cycles.rcg.gz')
with gzip.open(FIXTURE, 'rt', encoding='latin-1') as _f:
    LINES = _f.read().splitlines()
FIRST_SHOW = next(i for i, line in enumerate(LINES) if line.startswith('(show'))


def run(*args):
    """Runs tovi-view; returns (exit status, stdout, stderr)."""
    p = subprocess.run(['/usr/bin/python3', VIEW, *args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def embedded(page):
    with open(page, encoding='utf-8') as f:
        text = f.read()
    m = re.search(r'<script type="application/json" id="game">(.*?)</script>', text, re.S)
    return text, json.loads(m.group(1))


class Command(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.d, name)
        with open(path, 'wb') as f:
            f.write(data if isinstance(data, bytes) else data.encode('latin-1'))
        return path

    def test_bad_input_names_file_and_line_and_writes_no_page(self):
        head = '\n'.join(LINES[:FIRST_SHOW]) + '\n'
        short = re.sub(r' \(\(r 11\).*\)\)\)$', ')', LINES[FIRST_SHOW])
        cases = [
            ('empty', b'', 1),
            ('binary', b'ULG\x03\x00\x01\x02', 1),
            ('not a log', b'<html>not a game log</html>\n', 1),
            ('21 slots', head + short + '\n', FIRST_SHOW + 1),
            ('no frames', head, FIRST_SHOW),
        ]
        # Numbers too long for any field (5000 digits are beyond Python's int conversion; 20 beyond 32 bits).
        show = LINES[FIRST_SHOW]
        huge = [
            ('time', show.replace('(show 1 ', '(show ' + '9' * 5000 + ' ', 1)),
            ('time of 20 digits', show.replace('(show 1 ', '(show ' + '9' * 20 + ' ', 1)),
            ('counter', show.replace('(c 0 0 1 ', '(c 0 0 ' + '1' * 5000 + ' ', 1)),
            ('score', '(team 1 tovi null ' + '7' * 5000 + ' 0)'),
        ]
        cases += [(f'huge {field}', head + text + '\n', FIRST_SHOW + 1) for field, text in huge]
        cases.append(('huge version', 'ULG' + '5' * 5000 + '\n', 1))
        for name, data, line in cases:
            with self.subTest(name):
                log = self.write('game.rcg', data)
                page = os.path.join(self.d, 'game.html')
                status, out, err = run(log, '-o', page)
                self.assertNotEqual(status, 0)
                self.assertTrue(err.startswith(f'tovi-view: {log}:{line}: '), err)
                self.assertEqual(out, '')
                self.assertFalse(os.path.exists(page))
                if name.startswith('huge'):   # the figures' reader says the same
                    p = subprocess.run(['/usr/bin/python3', STATS, log], capture_output=True, text=True, timeout=60)
                    self.assertEqual((p.returncode, p.stdout), (1, ''))
                    self.assertTrue(p.stderr.startswith(f'tovi-stats: {log}:{line}: '), p.stderr)

    def test_garbage_of_100_mb_fails_fast_in_little_memory(self):
        chunk = bytes(range(256)) * 4096   # 1 MiB, newlines included
        for name, head, line in (('random', b'', 1), ('no newline', b'ULG6\n', 2)):
            with self.subTest(name):
                log = os.path.join(self.d, 'garbage.rcg')
                with open(log, 'wb') as f:
                    f.write(head)
                    for _ in range(100):
                        f.write(chunk if name == 'random' else chunk.replace(b'\n', b'x'))
                p = subprocess.Popen(['/usr/bin/python3', VIEW, log, '-o', os.path.join(self.d, 'g.html')],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                err = p.stderr.read().decode()
                _, status, usage = os.wait4(p.pid, 0)
                p.returncode = os.waitstatus_to_exitcode(status)
                p.stderr.close()
                self.assertEqual(p.returncode, 1)
                self.assertIn(f'{log}:{line}: ', err)
                self.assertLess(usage.ru_maxrss, 64 * 1024, 'peak memory in KiB')

    def test_a_long_log_is_read_in_one_pass_in_little_memory(self):
        # 12,000 frames: kept whole as frames they took some 200 MB.
        shows = [l for l in LINES if l.startswith('(show')]
        log = os.path.join(self.d, 'long.rcg')
        with open(log, 'w', encoding='latin-1') as f:
            f.write('\n'.join(LINES[:FIRST_SHOW]) + '\n')
            for k in range(12000 // len(shows)):
                for line in shows:
                    t = int(line.split(' ', 2)[1])
                    f.write(line.replace(f'(show {t} ', f'(show {t + 1000 * k} ', 1) + '\n')
        for tool, extra in (('tovi-view', ['-o', os.path.join(self.d, 'long.html')]), ('tovi-stats', [])):
            with self.subTest(tool):
                p = subprocess.Popen(['/usr/bin/python3', os.path.join(ROOT, tool), log, *extra],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                err = p.stderr.read().decode('latin-1')
                _, status, usage = os.wait4(p.pid, 0)
                p.stderr.close()
                self.assertEqual(os.waitstatus_to_exitcode(status), 0, err)
                self.assertLess(usage.ru_maxrss, 100 * 1024, 'peak memory in KiB')
        _, data = embedded(os.path.join(self.d, 'long.html'))
        self.assertEqual(data['frames'], 12000 // len(shows) * len(shows))

    def test_cut_off_log_makes_the_page_of_what_came_before(self):
        log = self.write('cut.rcg', '\n'.join(LINES[:FIRST_SHOW + 30]) + '\n' + LINES[FIRST_SHOW + 30][:500])
        status, out, err = run(log)
        page = os.path.join(self.d, 'cut.html')
        self.assertEqual((status, out.strip()), (0, page))
        self.assertIn(f'{log}: the log ends early at line {FIRST_SHOW + 31}', err)
        _, data = embedded(page)
        self.assertEqual(data['frames'], len([l for l in LINES[:FIRST_SHOW + 30] if l.startswith('(show')]))
        self.assertIn(f'line {FIRST_SHOW + 31}', data['truncated'])

    def test_page_stands_alone_and_names_from_the_log_cannot_break_it(self):
        text = '\n'.join(LINES).replace(' tovi null ', ' </script><b>x null ') + '\n'
        log = self.write('odd.rcg.gz', gzip.compress(text.encode('latin-1')))
        status, out, _ = run(log)
        self.assertEqual((status, out.strip()), (0, os.path.join(self.d, 'odd.html')))
        html, data = embedded(out.strip())
        self.assertEqual(data['teams'], ['</script><b>x', 'null'])
        self.assertEqual(html.count('</script>'), 2)
        self.assertNotRegex(html, r'(?i)(src|href)\s*=|https?://|@import|url\(')

    def test_never_over_a_game_log_nor_a_file_not_ours_without_force(self):
        with open(FIXTURE, 'rb') as f:
            log = self.write('game.rcg.gz', f.read())
        other = self.write('other.rcg', '\n'.join(LINES[:FIRST_SHOW + 5]) + '\n')
        notes = self.write('notes.html', '<p>my notes</p>\n')
        cases = [  # (-o, extra arguments, what the refusal says; None: written)
            (log, [], 'is the game log itself'),
            (os.path.join(self.d, '.', 'game.rcg.gz'), [], 'is the game log itself'),
            (other, ['--force'], 'is a game log'),
            (notes, [], 'is not a page of tovi-view: name another page with -o, or give --force'),
            (notes, ['--force'], None),
            (notes, [], None),  # a page of ours now
        ]
        for out, extra, refused in cases:
            with self.subTest(out=out, extra=extra):
                before = {n: open(os.path.join(self.d, n), 'rb').read() for n in os.listdir(self.d)}
                status, _, err = run(log, '-o', out, *extra)
                if refused:
                    self.assertEqual(status, 1, err)
                    self.assertIn(refused, err)
                    after = {n: open(os.path.join(self.d, n), 'rb').read() for n in os.listdir(self.d)}
                    self.assertEqual(after, before, 'nothing written')
                else:
                    self.assertEqual(status, 0, err)
                    shows = sum(1 for line in LINES if line.startswith('(show'))
                    self.assertEqual(embedded(out)[1]['frames'], shows)

    def test_page_that_cannot_be_written_is_an_error(self):
        status, out, err = run(FIXTURE, '-o', os.path.join(self.d, 'missing', 'page.html'))
        self.assertEqual((status, out), (1, ''))
        self.assertIn('cannot write', err)


def frames(*steps):
    """A game from (time, mode, {slot index: (x, y, kicks, moves)}, ball) steps; the
    other slots stay where they are, with nothing counted."""
    game = rcg.Game('test.rcg')
    state = {i: (0.0, 0.0, 0, 0) for i in range(22)}
    score = [0, 0]
    for time, mode, changes, ball in steps:
        state.update(changes)
        f = rcg.Frame()
        f.time, f.mode, f.ball = time, mode, (*ball, 0.0, 0.0)
        if mode in ('goal_l', 'goal_r') and (not game.frames or game.frames[-1].mode != mode):
            score['lr'.index(mode[-1])] += 1
        f.score = tuple(score)
        f.players = []
        for i in range(22):
            p = rcg.Player()
            p.side, p.unum, p.state = 'lr'[i // 11], i % 11 + 1, 1
            p.x, p.y, kicks, moves = state[i]
            p.counts = dict.fromkeys(rcg.COUNT_NAMES, 0) | {'kick': kicks, 'move': moves}
            f.players.append(p)
        game.frames.append(f)
    return game


class Figures(unittest.TestCase):
    def test_possession_goals_and_kicks_by_last_kick(self):
        g = frames((0, 'before_kick_off', {2: (5, 5, 0, 0)}, (0, 0)),
                   (1, 'play_on', {1: (0, 0, 1, 0)}, (0, 0)),        # l2 kicks
                   (2, 'play_on', {}, (5, 0)),
                   (3, 'play_on', {12: (6, 0, 1, 0)}, (6, 0)),       # r2 kicks
                   (4, 'play_on', {}, (10, 0)),
                   (5, 'play_on', {}, (20, 0)),
                   (6, 'goal_l', {}, (53, 0)),                       # an own goal of r2
                   (6, 'goal_l', {}, (53, 0)),
                   (7, 'kick_off_r', {12: (0, 0, 3, 0), 2: (5, 5, 1, 0)}, (0, 0)),  # two at once
                   (8, 'play_on', {}, (0, 0)))
        f = tally.figures(g)
        l2, l3, r2 = f['players'][1], f['players'][2], f['players'][12]
        self.assertEqual((l2['kicks'], l2['possession'], l2['goals']), (1, 2, 0))
        self.assertEqual((l3['kicks'], l3['possession']), (1, 0))
        self.assertEqual((r2['kicks'], r2['possession'], r2['own_goals']), (3, 4, 1))
        self.assertEqual([(t['goals'], t['kicks']) for t in f['teams']], [(1, 2), (0, 3)])
        self.assertAlmostEqual(f['teams'][0]['share'], 2 / 6)

    def test_distance_leaves_out_placing_by_the_server(self):
        g = frames((1, 'play_on', {0: (0, 0, 0, 0)}, (0, 0)),
                   (2, 'play_on', {0: (0.6, 0.8, 0, 0)}, (0, 0)),   # ran 1 m
                   (3, 'play_on', {0: (20, 0.8, 0, 0)}, (0, 0)),    # placed far away
                   (4, 'play_on', {0: (21, 0.8, 0, 1)}, (0, 0)),    # moved by a command
                   (5, 'play_on', {0: (22, 0.8, 0, 1)}, (0, 0)))    # ran 1 m
        self.assertEqual(tally.figures(g)['players'][0]['distance'], 2.0)

    def test_figures_taken_in_the_middle_change_nothing(self):
        # The live view looks at the sums every second while they go on.
        g = frames(*[(t, 'play_on', {0: (0.04 * t, 0, t // 5, 0)}, (0, 0)) for t in range(1, 40)])
        f = tally.Figures()
        for frame in g.frames:
            f.add(frame)
            f.result()
        self.assertEqual(f.result(), tally.figures(g))
        self.assertAlmostEqual(f.result()['players'][0]['distance'], 1.5)

    def test_fixture_figures_match_its_log(self):
        f = tally.figures(rcg.read(FIXTURE))
        last = [line for line in LINES if line.startswith('(show')][-1]
        kicks = [int(k) for k in re.findall(r'\(c (\d+) ', last)]
        self.assertEqual([p['kicks'] for p in f['players']], kicks)
        self.assertEqual([t['goals'] for t in f['teams']], [1, 0])
        self.assertEqual(sum(p['goals'] for p in f['players']), 1)


if __name__ == '__main__':
    unittest.main()
