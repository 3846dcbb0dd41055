"""The live view's HTTP server: the page, and every frame of the game record
pushed to each browser as a server-sent event."""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BATCH = 500        # frames in one event at most (a browser that joins late gets the game so far)
KEEPALIVE = 15.0   # seconds between comments to an idle browser, which find one that went away
MAX_STREAMS = 32   # pages following the game at once; one more is told it is refused
REQUEST_WAIT = 5.0     # seconds a connection has to send each part of its request
MAX_CONNECTIONS = 64   # connections at once (streams included); one more is closed unanswered


class Server(ThreadingHTTPServer):
    """A thread per connection, up to MAX_CONNECTIONS of them."""
    daemon_threads = True

    def __init__(self, *args):
        self.lock = threading.Lock()
        self.active = 0
        super().__init__(*args)

    def process_request(self, request, client_address):
        with self.lock:
            full = self.active >= MAX_CONNECTIONS
            if not full:
                self.active += 1
        if full:
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            with self.lock:
                self.active -= 1
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self.lock:
                self.active -= 1


class Handler(BaseHTTPRequestHandler):
    server_version = 'tovi-view'
    live = None        # set by serve()
    hosts = None       # the Host headers taken (None: any)

    def setup(self):
        self.timeout = REQUEST_WAIT   # a request that does not come ends its connection
        super().setup()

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
        with live.cond:
            full = live.browsers >= MAX_STREAMS
            if not full:
                live.browsers += 1
        if full:
            return self.refuse_stream()
        try:
            self.stream()
        except OSError:
            pass          # the browser went away
        finally:
            with live.cond:
                live.browsers -= 1

    def refuse_stream(self):
        """Tells a page over the limit so, in an event it shows (a page cannot read an HTTP error)."""
        why = json.dumps({'why': f'the live view serves {MAX_STREAMS} pages at most and has them all: '
                                 'close one of them, then reload this page'})
        body = f'retry: 60000\n\nevent: refused\ndata: {why}\n\n'.encode('ascii')
        self.send_response(200)
        self.send_header('Content-Type', 'text/event-stream')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self):
        """The game's frames, state and panel as they change, to one browser. It
        waits for a change; a comment goes out after KEEPALIVE seconds without one."""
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
        self.wfile.write(b'retry: 1000\n\n')
        quiet = time.monotonic() + KEEPALIVE
        while True:
            out = []
            with live.cond:
                g = live.game

                def due():
                    # Whatever makes this true is written below.
                    return (live.closing or live.game is not g or g.id != gid or g.end > sent
                            or g.version != version or (g.panel is not None and g.panel_version != panel))
                live.cond.wait_for(due, max(0.0, quiet - time.monotonic()))
                if live.closing:
                    return
                if live.game is not g:
                    continue
                if g.id != gid:
                    gid, sent, version, panel = g.id, 0, -1, -1
                    out.append(f'event: game\ndata: {g.header()}\n\n')
                sent = max(g.first, min(sent, g.end))
                chunk = g.frames[sent - g.first:sent - g.first + BATCH]
                if chunk:
                    sent += len(chunk)
                    out.append(f'id: {gid}:{sent - 1}\nevent: frames\ndata: [{",".join(chunk)}]\n\n')
                if g.version != version:
                    version = g.version
                    out.append(f'event: state\ndata: {g.status()}\n\n')
                if g.panel_version != panel and g.panel is not None and sent == g.end:
                    panel = g.panel_version
                    out.append(f'event: panel\ndata: {g.panel}\n\n')
            if out or time.monotonic() >= quiet:
                self.wfile.write(''.join(out).encode('ascii') if out else b': idle\n\n')
                quiet = time.monotonic() + KEEPALIVE


def serve(live, listen, port):
    """Starts the HTTP server in a thread of its own; returns it."""
    handler = type('LiveHandler', (Handler,), {'live': live})
    httpd = Server((listen, port), handler)
    real = httpd.server_address[1]
    if listen in ('127.0.0.1', 'localhost', '::1'):
        handler.hosts = {f'127.0.0.1:{real}', f'localhost:{real}', f'[::1]:{real}'}
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd
