"""The live view's monitor: greets a soccer server (the official one or the
practice server), takes the reply from the port the server opens for it and
reads the game's datagrams from that port into the game record."""

import errno
import select
import signal
import socket
import threading
import time

from gamelog import monitor
from .live_game import now_ms

GREETING = b'(dispinit version 5)\0'
BYE = b'(dispbye)\0'
IP_RECVERR = getattr(socket, 'IP_RECVERR', 11)   # Linux: ICMP errors reach unconnected sockets too
MSG_ERRQUEUE = getattr(socket, 'MSG_ERRQUEUE', 0x2000)
SILENCE = 2.0      # seconds without a datagram after which the server counts as stopped
REGREET = 1.0      # seconds between greetings while waiting for a server
GIVE_UP = 300.0    # seconds of greeting unanswered after a game, after which the greetings stop
# How a server answers the greeting first, from the port it opens for the monitor.
ANSWER = b'(server_param '


class Refused(Exception):
    """The server refused the monitor, or never answered; str says which."""


class Monitor:
    """The monitor's side: greets the server's port, takes the reply from the port
    the server opens for it, and reads datagrams from that port only."""

    def __init__(self, live, host, port):
        self.live = live
        try:
            infos = socket.getaddrinfo(host, port, socket.AF_INET, socket.SOCK_DGRAM)
        except socket.gaierror as e:
            raise Refused(f'cannot find the host {host}: {e.strerror}') from None
        self.main = infos[0][4]
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.IPPROTO_IP, IP_RECVERR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.setblocking(False)
        self.peer = None          # the server's port for this monitor, once it answered
        self.counters = {}
        self.last_heard = None
        self.shown = False        # whether this connection has brought a frame yet
        self.params = (14.02, None)   # the goal width and game log directory the server gave
        self.dropped = 0          # datagrams dropped: unreadable, or from a port other than the server's

    def greet(self):
        try:
            self.sock.sendto(GREETING, self.main)
        except OSError as e:
            if e.errno not in (errno.ECONNREFUSED, errno.ENETUNREACH, errno.EHOSTUNREACH):
                raise

    def bye(self):
        if self.peer is not None:
            try:
                self.sock.sendto(BYE, self.peer)
            except OSError:
                pass

    def receive(self, timeout):
        """One datagram: (data, address), None after the timeout, or 'refused'."""
        ready, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not ready:
            return None
        try:
            return self.sock.recvfrom(65536)
        except ConnectionRefusedError:
            self.drain()
            return 'refused'
        except OSError as e:
            if e.errno in (errno.EAGAIN, errno.EHOSTUNREACH, errno.ENETUNREACH):
                self.drain()
                return None
            raise

    def drain(self):
        # The errors queued for the socket keep it readable until they are read.
        for _ in range(64):
            try:
                self.sock.recvmsg(512, 512, MSG_ERRQUEUE)
            except OSError:
                return

    def take(self, data):
        """A datagram of the server's port for this monitor."""
        got = monitor.read(data, self.counters)
        live = self.live
        if got[0] == 'bad':
            self.dropped += 1
        if got[0] == 'show':
            frame, teams = got[1], got[2]
            if not self.shown:
                self.shown = True
                g = live.game
                # A new connection whose clock went back is the next game.
                if g.frames and g.last_time is not None and frame.time < g.last_time:
                    goal_width, log_dir = self.params
                    live.new_game()
                    live.changed(goal_width=goal_width, log_dir=log_dir)
                live.changed(state='live', why='')
            live.add_frame(frame, teams, now_ms())
        elif got[0] == 'server_param':
            p = got[1]
            gw = p.get('goal_width', 14.02)
            self.params = (gw if isinstance(gw, (int, float)) else 14.02, p.get('game_log_dir'))
            if not live.game.frames:
                live.changed(goal_width=self.params[0], log_dir=self.params[1])
        elif got[0] == 'msg':
            live.changed(message=got[2])
        elif got[0] == 'error':
            live.changed(message=got[1])


def run(live, host, port, wait, follow, linger, say):
    """Follows the server at host:port until a signal or the end of the linger;
    returns the exit status. Raises Refused when the first greeting fails."""
    m = Monitor(live, host, port)
    stop = threading.Event()
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda *_: stop.set())
    where = f'{host}:{port}'
    start = time.monotonic()
    greeted = 0.0
    stopped_at = None
    ever = False
    greeting = True
    m.greet()
    greeted = time.monotonic()
    while not stop.is_set():
        now = time.monotonic()
        if m.peer is None:
            # Waiting for a server: at the start, or after the game stopped.
            if not ever and now - start >= wait:
                raise Refused(f'no answer from the server at {where} in {wait:g} s: is it running there?')
            if ever and linger is not None and now - stopped_at >= linger:
                say(f'no new game at {where} in {linger:g} s: the live view ends')
                return 0
            if greeting and ever and now - stopped_at >= GIVE_UP:
                say(f'nobody has answered at {where} for {GIVE_UP:g} s: the live view stops greeting it; '
                    'the page keeps the game until Ctrl-C')
                greeting = False
            if greeting and now - greeted >= REGREET:
                m.greet()
                greeted = now
                if ever:
                    live.look_for_record()
            got = m.receive(min(0.25, REGREET))
        else:
            got = m.receive(0.25)
        if stop.is_set():
            break
        if got == 'refused' and m.peer is None and not ever and not follow:
            raise Refused(f'the server at {where} refused the monitor: nothing listens on that port')
        now = time.monotonic()
        # Silence from the server's port, whatever else may come.
        if m.peer is not None and now - m.last_heard >= SILENCE:
            cycle = live.game.last_time
            why = 'the server stopped sending' + (f' at cycle {cycle}' if cycle is not None else '')
            dropped = f' ({m.dropped} datagrams dropped so far: unreadable, or not from the server)'
            say(f'{why}; the page keeps the game and waits for the next one' + (dropped if m.dropped else ''))
            with live.cond:
                live.take_panel()     # the whole game
            live.changed(state='stopped', why=why)
            m.bye()
            m.peer = None
            stopped_at = now
            live.look_for_record()
        if got is None or got == 'refused':
            continue
        data, addr = got
        if addr[0] != m.main[0]:
            continue                 # only the server's host is heard
        if m.peer is None:
            if addr == m.main and data.startswith(b'(error'):
                text = data.split(b'\0', 1)[0].decode('latin-1')
                if not ever and not follow:
                    raise Refused(f'the server at {where} refused the monitor: {text}')
                continue
            if not data.startswith(ANSWER):
                m.dropped += 1       # not an answer to the greeting: not the server's port
                continue
            # The first answer comes from the server's port for this monitor.
            m.peer = addr
            m.counters = {}
            m.shown = False
            greeting = True
            say(f'connected to the server at {where}' if not ever else f'the server at {where} answers again')
            ever = True
        elif addr != m.peer:
            m.dropped += 1
            continue
        m.last_heard = now
        m.take(data)
    m.bye()
    return 0
