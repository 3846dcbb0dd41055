"""The live view: a monitor of a soccer server (the official one or the practice
server) and a small HTTP server that serves the viewer's page and pushes every
frame to each browser as a server-sent event."""

import errno
import json
import os
import select
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from gamelog import monitor
from . import page, tally

GREETING = b'(dispinit version 5)\0'
BYE = b'(dispbye)\0'
IP_RECVERR = getattr(socket, 'IP_RECVERR', 11)   # Linux: ICMP errors reach unconnected sockets too
MSG_ERRQUEUE = getattr(socket, 'MSG_ERRQUEUE', 0x2000)
SILENCE = 2.0      # seconds without a datagram after which the server counts as stopped
REGREET = 1.0      # seconds between greetings while waiting for a server
BATCH = 500        # frames in one event at most (a browser that joins late gets the game so far)
KEEPALIVE = 15.0   # seconds between comments to an idle browser, which find one that went away
FIGURES_EVERY = 1.0   # seconds between two updates of the page's panel


class Refused(Exception):
    """The server refused the monitor, or never answered; str says which."""


def now_ms():
    return time.time() * 1000.0


class Game:
    """What the view holds of one game: its frames as the page's JSON, and its state."""

    def __init__(self, ident):
        self.id = ident
        self.frames = []         # JSON texts, one per frame
        self.last_time = None
        self.teams = ['', '']
        self.goal_width = 14.02
        self.state = 'waiting'   # waiting, live, stopped
        self.why = ''
        self.record = None       # the address of the recorded page, once it exists
        self.record_path = None
        self.log_dir = None
        self.message = None
        self.version = 0         # grows with every change of the fields above but the frames
        self.figures = tally.Figures()
        self.panel = None        # the panel's figures as JSON, and when they were taken
        self.panel_at = 0.0
        self.panel_version = 0

    def header(self):
        return json.dumps({'id': self.id, 'goal_width': self.goal_width}, separators=(',', ':'))

    def status(self):
        return json.dumps({'state': self.state, 'why': self.why, 'record': self.record, 'message': self.message},
                          separators=(',', ':'))


class Live:
    """Shared by the monitor (which changes it) and the browsers' threads (which read it)."""

    def __init__(self, source, records=None):
        self.source = source
        self.records = os.path.realpath(records) if records else None
        self.cond = threading.Condition()
        self.token = os.urandom(4).hex()    # tells this bridge's games from those of one before it
        self.count = 0
        self.game = Game(f'{self.token}-0')
        self.closing = False
        self.browsers = 0
        self.page = page.render_live(source).encode('utf-8')

    def changed(self, **fields):
        with self.cond:
            for k, v in fields.items():
                setattr(self.game, k, v)
            self.game.version += 1
            self.cond.notify_all()

    def new_game(self):
        with self.cond:
            self.count += 1
            self.game = Game(f'{self.token}-{self.count}')
            self.cond.notify_all()

    def add_frame(self, frame, teams, received_ms):
        ball, slots = page.packed(frame)
        flat = [v for s in slots for v in s]
        with self.cond:
            g = self.game
            text = json.dumps({'i': len(g.frames), 't': frame.time, 'm': frame.mode, 's': list(frame.score),
                               'tm': list(teams), 'b': list(ball), 'p': flat, 'r': round(received_ms, 1)},
                              separators=(',', ':'), ensure_ascii=True)
            g.frames.append(text)
            g.last_time = frame.time
            if list(teams) != g.teams:
                g.teams = list(teams)
            g.figures.add(frame)
            if received_ms - g.panel_at >= FIGURES_EVERY * 1000:
                self.take_panel(received_ms)
            self.cond.notify_all()

    def take_panel(self, at_ms=None):
        """The panel's figures of the game so far (the caller holds the lock, or none is needed)."""
        g = self.game
        if g.last_time is None:
            return
        g.panel = json.dumps({'end': g.last_time, 'figures': g.figures.result()}, separators=(',', ':'))
        g.panel_at = now_ms() if at_ms is None else at_ms
        g.panel_version += 1

    def look_for_record(self):
        """The recorded page of the stopped game (game.html beside its game log), when
        the game log's directory lies in the directory of records named at the start."""
        g = self.game
        if g.record or not self.records or not g.log_dir or not os.path.isabs(g.log_dir):
            return
        folder = os.path.realpath(g.log_dir)
        if folder != self.records and not folder.startswith(self.records + os.sep):
            return
        path = os.path.join(folder, 'game.html')
        if os.path.isfile(path):
            self.changed(record=f'/record/{g.id}/game.html', record_path=path)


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
            if now - greeted >= REGREET:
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
            say(f'{why}; the page keeps the game and waits for the next one')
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
            # The first answer comes from the server's port for this monitor.
            m.peer = addr
            m.counters = {}
            m.shown = False
            say(f'connected to the server at {where}' if not ever else f'the server at {where} answers again')
            ever = True
        elif addr != m.peer:
            continue
        m.last_heard = now
        m.take(data)
    m.bye()
    return 0


class Handler(BaseHTTPRequestHandler):
    server_version = 'tovi-view'
    live = None        # set by serve()
    hosts = None       # the Host headers taken (None: any)

    def log_message(self, *args):
        pass

    def _plain(self, code, text):
        body = text.encode('utf-8')
        self.send_response(code)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        # A page of another site that names this address must not read the game.
        if self.hosts is not None and self.headers.get('Host') not in self.hosts:
            return self._plain(421, 'not this host\n')
        path = self.path.split('?', 1)[0]
        live = self.live
        if path == '/':
            self.send_response(200)
            self.send_header('Content-Type', 'text/html; charset=utf-8')
            self.send_header('Content-Length', str(len(live.page)))
            self.send_header('Cache-Control', 'no-store')
            self.end_headers()
            self.wfile.write(live.page)
        elif path == '/events':
            self.events()
        elif path.startswith('/record/'):
            self.record(path)
        else:
            self._plain(404, 'not found\n')

    def record(self, path):
        with self.live.cond:
            g = self.live.game
            file = g.record_path if path == g.record else None
        if not file:
            return self._plain(404, 'no recorded page of this game (yet)\n')
        try:
            with open(file, 'rb') as f:
                body = f.read()
        except OSError:
            return self._plain(404, 'the recorded page has gone\n')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def events(self):
        live = self.live
        self.send_response(200)
        self.send_header('Content-Type', 'text/event-stream')
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.connection.settimeout(30)    # a browser that stops reading ends its own stream only
        # A browser that comes back goes on after the last frame it had of this game.
        gid, _, last = self.headers.get('Last-Event-ID', '').partition(':')
        sent = int(last) + 1 if last.isdigit() and len(last) < 10 else 0
        version = panel = -1
        with live.cond:
            live.browsers += 1
        try:
            self.wfile.write(b'retry: 1000\n\n')
            while True:
                out = []
                with live.cond:
                    g = live.game
                    if g.id == gid:
                        live.cond.wait_for(lambda: live.closing or live.game is not g or len(g.frames) > sent
                                           or g.version != version or g.panel_version != panel, KEEPALIVE)
                    if live.closing:
                        return
                    if live.game is not g:
                        continue
                    if g.id != gid:
                        gid, sent, version, panel = g.id, 0, -1, -1
                        out.append(f'event: game\ndata: {g.header()}\n\n')
                    sent = min(sent, len(g.frames))
                    chunk = g.frames[sent:sent + BATCH]
                    if chunk:
                        sent += len(chunk)
                        out.append(f'id: {gid}:{sent - 1}\nevent: frames\ndata: [{",".join(chunk)}]\n\n')
                    if g.version != version:
                        version = g.version
                        out.append(f'event: state\ndata: {g.status()}\n\n')
                    if g.panel_version != panel and g.panel is not None and sent == len(g.frames):
                        panel = g.panel_version
                        out.append(f'event: panel\ndata: {g.panel}\n\n')
                self.wfile.write(''.join(out).encode('ascii') if out else b': idle\n\n')
        except OSError:
            pass          # the browser went away
        finally:
            with live.cond:
                live.browsers -= 1


def serve(live, listen, port):
    """Starts the HTTP server in a thread of its own; returns it."""
    handler = type('LiveHandler', (Handler,), {'live': live})
    httpd = ThreadingHTTPServer((listen, port), handler)
    httpd.daemon_threads = True
    real = httpd.server_address[1]
    if listen in ('127.0.0.1', 'localhost', '::1'):
        handler.hosts = {f'127.0.0.1:{real}', f'localhost:{real}', f'[::1]:{real}'}
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def main(args):
    """tovi-view --live: returns the exit status."""
    def say(text):
        print(f'tovi-view: {text}', file=sys.stderr, flush=True)

    host, _, port = args.live.rpartition(':')
    host = host or '127.0.0.1'
    if host.startswith('[') or not port.isdigit() or not 1 <= int(port) <= 65535:
        say(f"--live: '{args.live}' is not [HOST:]PORT (an IPv4 host)")
        return 2
    live = Live(f'{host}:{port}', args.records)
    try:
        httpd = serve(live, args.listen, args.http_port)
    except OSError as e:
        say(f'cannot open the page on {args.listen}:{args.http_port}: {e.strerror or e}')
        return 1
    shown = '127.0.0.1' if args.listen in ('0.0.0.0', '127.0.0.1') else args.listen
    print(f'http://{shown}:{httpd.server_address[1]}/', flush=True)
    if args.listen not in ('127.0.0.1', 'localhost', '::1'):
        say(f'the live view is open beyond this machine: anyone who reaches {args.listen} '
            f'port {httpd.server_address[1]} can watch')
    try:
        return run(live, host, int(port), args.wait, args.follow, args.linger, say)
    except Refused as e:
        say(str(e))
        return 1
    finally:
        with live.cond:
            live.closing = True
            live.cond.notify_all()
        httpd.shutdown()
