"""The live view's HTTP server: the page, and every frame of the game record
pushed to each browser as a server-sent event."""

import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BATCH = 500        # frames in one event at most (a browser that joins late gets the game so far)
KEEPALIVE = 15.0   # seconds between comments to an idle browser, which find one that went away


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
