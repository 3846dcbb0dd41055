"""Tests of tovi-view --live as a monitor: the official server's recorded monitor
stream replayed from a fake server on the loopback interface (the reply from a
port of its own), the next game after a stop, and servers that refuse or never answer."""

import gzip
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.request
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from gamelog import monitor  # noqa: E402
from view import live_client, live_game, live_http  # noqa: E402

VIEW = os.path.join(ROOT, 'tovi-view')
STREAM = os.path.join(ROOT, 'tests', 'fixtures', 'server-logs', 'monitor-v5-150-cycles.txt.gz')
with gzip.open(STREAM, 'rb') as _f:
    DATAGRAMS = [line.rstrip(b'\n') + b'\0' for line in _f if not line.startswith(b'#')]
SHOWS = [d for d in DATAGRAMS if d.startswith(b'(show ')]
HEAD = re.compile(rb'\(show (\d+) \(pm (\d+)\) \(tm (\S+) (\S+) (\d+) (\d+)\) \(\(b\) (\S+) (\S+)')
SO_TIMESTAMPNS = getattr(socket, 'SO_TIMESTAMPNS', 35)   # Linux: the kernel's arrival stamp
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
                # Nor is one with a number no field holds (dropped, and the view goes on).
                for field in (b'(show ', b'(pm ', b'(tm tovi null '):
                    own.sendto(SHOWS[-1].replace(field, field + b'9' * 5000, 1), monitor_addr)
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

    def test_only_the_port_that_answers_the_greeting_is_the_server(self):
        self.view, url = start_view(self.port)
        _, monitor_addr = self.main.recvfrom(1024)
        events = Events(url)
        events.until('game')
        stranger, own = udp(), udp()
        # Frames from another port of the server's host before the server answers are no game.
        stranger.sendto(SHOWS[-1].replace(b'(show 150 ', b'(show 9999 '), monitor_addr)
        time.sleep(0.2)
        for d in DATAGRAMS[:30]:
            own.sendto(d, monitor_addr)
        first = events.until('frames')[0]
        self.assertEqual((first['i'], first['t']), (0, 0))
        stranger.close()
        own.close()

    def test_page_is_served_to_its_own_host_name_only(self):
        self.view, url = start_view(self.port)
        with urllib.request.urlopen(url, timeout=10) as r:
            self.assertIn(b'new EventSource', r.read())
        req = urllib.request.Request(url, headers={'Host': 'attacker.example:80'})
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(req, timeout=10)
        self.assertEqual(e.exception.code, 421)


def frames_of_the_stream():
    counters = {}
    return [monitor.read(d, counters)[1:] for d in SHOWS]


class Limits(unittest.TestCase):
    """The live view's HTTP side and game record in this process, with its limits made small."""

    def setUp(self):
        self.live = live_game.Live('test', say=self.said.append)
        self.httpd = live_http.serve(self.live, '127.0.0.1', 0)
        self.port = self.httpd.server_address[1]
        self.socks = []

    said = []

    def tearDown(self):
        with self.live.cond:
            self.live.closing = True
            self.live.cond.notify_all()
        for s in self.socks:
            s.close()
        self.httpd.shutdown()
        self.httpd.server_close()

    def connect(self, request=True):
        s = socket.create_connection(('127.0.0.1', self.port), timeout=10)
        self.socks.append(s)
        if request:
            s.sendall(f'GET /events HTTP/1.0\r\nHost: 127.0.0.1:{self.port}\r\n\r\n'.encode())
        return s

    def until(self, s, text):
        """What the stream sent up to and with the text (the test fails after 10 s without it)."""
        got = b''
        while text not in got:
            more = s.recv(65536)
            self.assertTrue(more, f'the stream ended before {text!r}: {got[-200:]!r}')
            got += more
        return got

    def test_an_idle_stream_waits_and_says_it_is_there_at_its_interval(self):
        with mock.patch.object(live_http, 'KEEPALIVE', 0.3):
            s = self.connect()
            opened = time.monotonic()
            got = self.until(s, b': idle')
            got += self.until(s, b': idle')
            spent = time.monotonic() - opened
            # Each comment comes a whole interval after what went before it; nothing else is sent.
            self.assertLessEqual(got.count(b': idle'), spent / 0.3)
            self.assertEqual(got.count(b'event: '), 2, got)    # the game and its state

    def test_streams_connections_and_requests_are_bounded(self):
        with mock.patch.multiple(live_http, MAX_STREAMS=2, MAX_CONNECTIONS=4, REQUEST_WAIT=0.5, KEEPALIVE=0.2):
            streams = [self.connect() for _ in range(2)]
            for s in streams:
                self.until(s, b'event: state')
            refused = self.connect()
            got = self.until(refused, b'event: refused')
            self.assertIn(b'serves 2 pages at most', got)
            self.assertEqual(refused.recv(1024), b'')
            # A page closed frees its place (the view sees it at the next comment).
            streams[0].close()
            for _ in range(100):
                again = self.connect()
                if b'event: refused' not in self.until(again, b'\n\nevent: '):
                    break
                time.sleep(0.1)
            else:
                self.fail('a closed page never freed its place')
            # A connection that sends no request is closed after a while; one over the bound at once.
            self.assertEqual(self.connect(request=False).recv(1024), b'')
            with mock.patch.object(live_http, 'REQUEST_WAIT', 30):
                self.connect(request=False)
                self.connect(request=False)
                self.assertEqual(self.connect(request=False).recv(1024), b'')

    def test_a_flood_keeps_the_newest_frames_and_says_so(self):
        self.said.clear()
        frames = frames_of_the_stream()
        with mock.patch.multiple(live_game, KEEP=50, DROP=10):
            for n in range(200):
                frame, teams = frames[n % len(frames)]
                self.live.add_frame(frame, teams, time.time() * 1000)
            g = self.live.game
            self.assertEqual((g.first, len(g.frames)), (150, 50))
            self.assertEqual(len(self.said), 1)
            self.assertIn('keeps the newest 50', self.said[0])
            # A page that comes now gets the frames kept, by their index in the game.
            got = self.until(self.connect(), b'"dropped":150')
            listed = [json.loads(line[6:]) for line in got.split(b'\n') if line.startswith(b'data: [')]
            self.assertEqual([f['i'] for f in listed[0]], list(range(150, 200)))


class Greeting(unittest.TestCase):
    def test_greetings_stop_when_nobody_has_answered_for_a_while(self):
        main, own = udp(), udp()
        main.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        stamps = []

        def server():
            # Answers the first greeting with the start of a game, then says nothing; stamps every greeting.
            answered = False
            while True:
                try:
                    data, control, _, addr = main.recvmsg(1024, 64)
                except OSError:
                    return
                for level, kind, value in control:
                    if (level, kind) == (socket.SOL_SOCKET, SO_TIMESTAMPNS):
                        sec, ns = int.from_bytes(value[:8], sys.byteorder), int.from_bytes(value[8:16], sys.byteorder)
                        stamps.append(sec + ns * 1e-9)
                if not answered:
                    answered = True
                    for d in DATAGRAMS[:30]:
                        own.sendto(d, addr)
        threading.Thread(target=server, daemon=True).start()
        said = []
        live = live_game.Live('test')
        handlers = [signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
        try:
            with mock.patch.multiple(live_client, GIVE_UP=1.0, REGREET=0.1, SILENCE=0.3):
                status = live_client.run(live, '127.0.0.1', main.getsockname()[1], 5, False, 2.5,
                                         lambda text: said.append((time.time(), text)))
        finally:
            for s, h in zip((signal.SIGINT, signal.SIGTERM, signal.SIGHUP), handlers):
                signal.signal(s, h)
        main.close()
        own.close()
        self.assertEqual(status, 0)
        stopped = [t for t, text in said if 'stops greeting' in text]
        self.assertEqual(len(stopped), 1, said)
        self.assertGreater(len([t for t in stamps if t < stopped[0]]), 2, 'greeted again after the game')
        self.assertEqual([t for t in stamps if t > stopped[0]], [], 'greeted after it said it stops')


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
