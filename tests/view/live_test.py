"""Tests of tovi-view --live as a monitor: the official server's recorded monitor
stream replayed from a fake server on the loopback interface (the reply from a
port of its own), the next game after a stop, and servers that refuse or never answer."""

import gzip
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from gamelog import monitor  # noqa: E402

VIEW = os.path.join(ROOT, 'tovi-view')
STREAM = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs', 'monitor-v5-150-cycles.txt.gz')
with gzip.open(STREAM, 'rb') as _f:
    DATAGRAMS = [line.rstrip(b'\n') + b'\0' for line in _f if not line.startswith(b'#')]
SHOWS = [d for d in DATAGRAMS if d.startswith(b'(show ')]
HEAD = re.compile(rb'\(show (\d+) \(pm (\d+)\) \(tm (\S+) (\S+) (\d+) (\d+)\) \(\(b\) (\S+) (\S+)')
SLOT = re.compile(rb'\(\((l|r) (\d+)\) -?\d+ (?:0x[0-9a-f]+|0) (\S+) (\S+)')


def udp(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', port))
    s.settimeout(10)
    return s


def start_view(port, *extra):
    p = subprocess.Popen(['/usr/bin/python3', VIEW, '--live', f'127.0.0.1:{port}', *extra],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return p, p.stdout.readline().strip()


class Events:
    """The bridge's event stream as a browser reads it."""

    def __init__(self, url):
        self.r = urllib.request.urlopen(url + 'events', timeout=10)

    def next(self):
        kind, data = 'message', []
        while True:
            line = self.r.readline().decode('utf-8')
            if line == '':
                raise EOFError
            line = line.rstrip('\n')
            if line == '' and data:
                return kind, json.loads('\n'.join(data))
            if line.startswith('event: '):
                kind = line[7:]
            elif line.startswith('data: '):
                data.append(line[6:])

    def until(self, kind):
        while True:
            k, d = self.next()
            if k == kind:
                return d


class OfficialStream(unittest.TestCase):
    def setUp(self):
        self.main = udp()
        self.port = self.main.getsockname()[1]
        self.view = None

    def tearDown(self):
        if self.view and self.view.poll() is None:
            self.view.terminate()
            self.view.communicate(timeout=10)
        self.view.stdout.close()
        self.view.stderr.close()
        self.main.close()

    def test_follows_the_recorded_stream_and_the_next_game(self):
        self.view, url = start_view(self.port)
        self.assertRegex(url, r'^http://127\.0\.0\.1:\d+/$')
        greeting, monitor_addr = self.main.recvfrom(1024)
        self.assertEqual(greeting, b'(dispinit version 5)\0')
        own = udp()   # the server answers from a port of its own
        stranger = udp()
        events = Events(url)
        self.assertEqual(events.until('game')['goal_width'], 14.02)
        for k, d in enumerate(DATAGRAMS):
            own.sendto(d, monitor_addr)
            if k == 150:   # a frame from anyone else, the main port included, is not the server's
                stranger.sendto(SHOWS[-1].replace(b'(show 150 ', b'(show 9999 '), monitor_addr)
                self.main.sendto(SHOWS[-1].replace(b'(show 150 ', b'(show 9998 '), monitor_addr)
            time.sleep(0.001)
        frames = []
        while len(frames) < len(SHOWS):
            frames += events.until('frames')
        self.assertEqual(len(frames), len(SHOWS))
        for f, d in zip(frames, SHOWS):
            t, pm, left, right, sl, sr, bx, by = HEAD.match(d).groups()
            self.assertEqual((f['t'], f['m'], f['tm'], f['s'], f['b']),
                             (int(t), monitor.mode_name(int(pm)), [left.decode(), right.decode()],
                              [int(sl), int(sr)], [round(float(bx) * 100), round(float(by) * 100)]))
            slots = SLOT.findall(d)
            self.assertEqual(len(slots), 22)
            self.assertEqual([v for k in range(22) for v in f['p'][4 * k:4 * k + 2]],
                             [round(float(v) * 100) for s in slots for v in s[2:]])
        self.assertEqual([f['i'] for f in frames], list(range(len(SHOWS))))
        self.assertEqual((frames[0]['m'], frames[-1]['m']), ('before_kick_off', 'free_kick_r'))

        # Silence: the page is told the server stopped; the monitor says goodbye on the server's port.
        state = events.until('state')
        while state['state'] != 'stopped':
            state = events.until('state')
        self.assertEqual(state['why'], 'the server stopped sending at cycle 150')
        self.assertEqual(own.recvfrom(64)[0], b'(dispbye)\0')

        # The next game: a greeting again, answered from a new port, the clock from 0.
        again, addr = self.main.recvfrom(1024)
        self.assertEqual((again, addr), (greeting, monitor_addr))
        second = udp()
        for d in DATAGRAMS[:25]:
            second.sendto(d, addr)
        header = events.until('game')
        first = events.until('frames')
        self.assertEqual((first[0]['i'], first[0]['t']), (0, 0))
        self.assertNotEqual(header['id'], '')
        self.assertEqual(events.until('state')['state'], 'live')

        # A server gone for good refuses the goodbye; the monitor still greets and follows the game after.
        second.close()
        while events.until('state')['state'] != 'stopped':
            pass
        self.assertEqual(self.main.recvfrom(1024)[0], greeting)
        third = udp()
        third.sendto(DATAGRAMS[0], addr)
        third.sendto(SHOWS[0], addr)
        # Its clock did not go back: the same game goes on, after the 25 datagrams (5 frames) it had.
        self.assertEqual(events.until('frames')[0]['i'], 5)
        for s in (own, stranger, third):
            s.close()
        self.main.close()

    def test_page_is_served_to_its_own_host_name_only(self):
        self.view, url = start_view(self.port)
        with urllib.request.urlopen(url, timeout=10) as r:
            self.assertIn(b'new EventSource', r.read())
        req = urllib.request.Request(url, headers={'Host': 'attacker.example:80'})
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(req, timeout=10)
        self.assertEqual(e.exception.code, 421)


class NoServer(unittest.TestCase):
    def test_a_server_that_refuses_or_never_answers_ends_the_view_with_status_1(self):
        silent = udp()
        answers_no = udp()

        def refuse():
            data, addr = answers_no.recvfrom(1024)
            answers_no.sendto(b'(error no_more_monitor)\0', addr)
        threading.Thread(target=refuse, daemon=True).start()
        free = udp()
        free_port = free.getsockname()[1]
        free.close()
        cases = [
            ('nothing on the port', free_port, [], 'refused the monitor: nothing listens on that port'),
            ('the server refuses', answers_no.getsockname()[1], [], 'refused the monitor: (error no_more_monitor)'),
            ('the server never answers', silent.getsockname()[1], ['--wait', '1'],
             'no answer from the server at 127.0.0.1:%d in 1 s'),
            ('the page open to every address', silent.getsockname()[1], ['--wait', '1', '--listen', '0.0.0.0'],
             'open beyond this machine: anyone who reaches any address of this machine at port '),
        ]
        for name, port, extra, message in cases:
            with self.subTest(name):
                t0 = time.monotonic()
                p, url = start_view(port, *extra)
                _, err = p.communicate(timeout=20)
                self.assertEqual(p.returncode, 1)
                self.assertRegex(url, r'^http://127\.0\.0\.1:\d+/$')
                self.assertIn(message.replace('%d', str(port)), err)
                self.assertLess(time.monotonic() - t0, 10)
        silent.close()
        answers_no.close()

    def test_play_mode_numbers_are_the_practice_servers(self):
        with open(os.path.join(ROOT, 'practice', 'playmode.cpp')) as f:
            text = f.read()
        table = text[text.index('PlayModes[] = {'):]
        table = table[table.index('{'):table.index('};')]
        self.assertEqual(tuple(re.findall(r'"(\w*)"', table)), monitor.PLAYMODES)


if __name__ == '__main__':
    unittest.main()
