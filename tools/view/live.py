"""tovi-view --live: the game record, the monitor that fills it from a soccer
server and the HTTP server that shows it to browsers, wired together."""

import sys

from .live_client import Refused, run
from .live_game import Live
from .live_http import serve


def main(args):
    """tovi-view --live: returns the exit status."""
    def say(text):
        print(f'tovi-view: {text}', file=sys.stderr, flush=True)

    host, _, port = args.live.rpartition(':')
    host = host or '127.0.0.1'
    if host.startswith('[') or not port.isdigit() or not 1 <= int(port) <= 65535:
        say(f"--live: '{args.live}' is not [HOST:]PORT (an IPv4 host)")
        return 2
    live = Live(f'{host}:{port}', args.records, say)
    try:
        httpd = serve(live, args.listen, args.http_port)
    except OSError as e:
        say(f'cannot open the page on {args.listen}:{args.http_port}: {e.strerror or e}')
        return 1
    shown = '127.0.0.1' if args.listen in ('0.0.0.0', '127.0.0.1') else args.listen
    print(f'http://{shown}:{httpd.server_address[1]}/', flush=True)
    if args.listen not in ('127.0.0.1', 'localhost', '::1'):
        where = 'any address of this machine' if args.listen in ('0.0.0.0', '::') else args.listen
        say(f'the live view is open beyond this machine: anyone who reaches {where} '
            f'at port {httpd.server_address[1]} can watch')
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
