"""A practice game's game log, plain and gzip, read back by the project's
game-log reader (tools/gamelog/rcg.py), as the viewer and the statistics read it,
and its closing summary as the launchers read it."""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from formats import server as server_output  # noqa: E402
from gamelog import rcg  # noqa: E402

SERVER = os.path.join(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'dev'), 'practice-server')


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class PracticeLog(unittest.TestCase):
    def play(self, options):
        """A short game of one dashing player; its game log and its summary (JSON)."""
        # A directory whose name JSON must escape.
        tmp = tempfile.TemporaryDirectory(prefix='log "dir" \\ ')
        self.addCleanup(tmp.cleanup)
        port = free_port()
        server = subprocess.Popen([SERVER, '--port', str(port), '--players', '1', '--start-cycle', '5975',
                                   '--log-dir', tmp.name, '--summary', os.path.join(tmp.name, 'summary.json'),
                                   *options], stdout=subprocess.PIPE, text=True)
        time.sleep(0.3)
        player = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(player.close)
        player.settimeout(1)
        player.sendto(b'(init tovi(version 6.02))\0', ('127.0.0.1', port))
        _, addr = player.recvfrom(8192)
        player.sendto(b'(move -10 5)\0', addr)
        end = time.time() + 10
        while server.poll() is None and time.time() < end:
            try:
                data = player.recv(8192)
            except socket.timeout:
                continue
            if data.startswith(b'(sense_body '):
                player.sendto(b'(dash 80)\0', addr)
        out, _ = server.communicate(timeout=10)
        paths = dict(line.split(' ', 2)[1:] for line in out.splitlines() if line.startswith('summary game-log ')
                     or line.startswith('summary command-log '))
        summary = server_output.read_summary(os.path.join(tmp.name, 'summary.json'))
        self.assertEqual((summary['game_log'], summary['command_log']),
                         (paths['game-log'].strip(), paths['command-log'].strip()))
        self.assertIn('summary score 0-0 cycle 6000', out)
        self.assertEqual((summary['score'], summary['cycle']), ((0, 0), 6000))
        return paths['game-log'].strip(), summary

    def test_reads_back(self):
        for options in ([], ['--log-compression']):
            with self.subTest(options=options):
                log, summary = self.play(options)
                game = rcg.read(log)
                self.assertEqual(game.version, 6)
                self.assertIsNone(game.truncated)
                self.assertEqual(len(game.player_types), 18)
                self.assertEqual(game.server_param['half_time'], 300)
                self.assertEqual(game.playmodes[0][1], 'kick_off_l')
                self.assertEqual(game.playmodes[-1], (6000, 'time_over'))
                self.assertEqual(game.teams[-1], (6000, 'tovi', 'null', 0, 0))
                self.assertRegex(game.result, r'^\(result \d{12} tovi_0-vs-null\)$')
                self.assertEqual(game.frames[-1].time, 6000)
                me = [f.players[0] for f in game.frames]
                self.assertEqual((me[0].side, me[0].unum, me[0].state), ('l', 1, 1))
                self.assertAlmostEqual(me[0].y, 5, delta=1)  # moved there, dashing along the x axis
                dashes = [p.counts['dash'] for p in me]
                self.assertEqual(dashes, sorted(dashes))
                self.assertGreater(dashes[-1], 10)
                self.assertGreater(me[-1].x, me[0].x)
                mine = summary['players'][('tovi', 1)]
                self.assertEqual((mine['side'], mine['goalie']), ('l', False))
                self.assertGreaterEqual(mine['dash'], dashes[-1])
                empty = game.frames[-1].players[11 + 4]  # right 5, nobody's
                self.assertEqual((empty.state, empty.x, empty.y), (0, 15, -37))


if __name__ == '__main__':
    unittest.main()
