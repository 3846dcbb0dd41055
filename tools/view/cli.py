"""Command line of tovi-view: reads a game log and writes its page, or (--live)
shows the game a server is playing."""

import argparse
import os
import sys
import tempfile

from gamelog import rcg
from . import page


def default_output(path):
    base = path
    for ext in ('.gz', '.rcg'):
        if base.endswith(ext):
            base = base[:-len(ext)]
    return base + '.html'


def write(path, pieces):
    """Writes the page whole or not at all: a reader never sees half a page."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix='.tovi-view-', suffix='.html', dir=folder)
    try:
        with os.fdopen(fd, 'w', encoding='utf-8') as f:
            for piece in pieces:
                f.write(piece)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


# What the first bytes of a page of ours hold.
MARK = page.GENERATOR.encode()


def refusal(log, out, force):
    """Why the page must not go to `out`, or None: never over the game log
    itself or any other one, nor, without --force, over a file that is not a
    page of ours."""
    try:
        if not os.path.lexists(out):
            return None
        if os.path.exists(log) and os.path.samefile(log, out):
            return f'{out} is the game log itself: name another page with -o'
        if os.path.isdir(out):
            return f'{out} is a directory'
        with open(out, 'rb') as f:
            start = f.read(4096)
    except OSError as e:
        return f'cannot look at {out}: {e.strerror or e}'
    if start.startswith((b'ULG', b'\x1f\x8b')):
        return f'{out} is a game log (or a compressed file): name another page with -o'
    if MARK not in start and not force:
        return f'{out} is there and is not a page of tovi-view: name another page with -o, or give --force'
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog='tovi-view',
        usage='%(prog)s GAME.rcg[.gz] [-o PAGE.html]\n       %(prog)s --live [HOST:]PORT [options]',
        description='Turns a game log of the soccer server (text versions 4 to 6, .rcg or .rcg.gz) '
                    'into one self-contained HTML page that replays the game; or, with --live, '
                    'watches a game as a server (the official one or the practice server) plays it, '
                    'on a page served to the browser.')
    parser.add_argument('log', metavar='GAME.rcg[.gz]', nargs='?')
    parser.add_argument('-o', '--output', metavar='PAGE.html',
                        help='where the page goes (default: the log\'s name with .html); never over a game log, '
                             'and over a file that is not a page of tovi-view only with --force')
    parser.add_argument('--force', action='store_true', help='write over an existing file that is not a page of ours')
    live = parser.add_argument_group(
        'live view', 'tovi-view --live connects as a monitor to the server at HOST:PORT (default host '
        '127.0.0.1) and prints the address of its page first; each browser that opens it gets every '
        'frame as the server sends it. Ctrl-C ends it. A server that refuses the monitor or does not '
        'answer makes it exit with status 1.')
    live.add_argument('--live', metavar='[HOST:]PORT', help="the server's port (6000 for a server's default)")
    live.add_argument('--http-port', type=int, default=0, metavar='N',
                      help='the port of the page (default: a free one)')
    live.add_argument('--listen', default='127.0.0.1', metavar='ADDR',
                      help='the address the page is served on (default 127.0.0.1, this machine only; '
                           '0.0.0.0 for every network of this machine)')
    live.add_argument('--wait', type=float, default=5.0, metavar='S',
                      help='seconds to wait for the server\'s first answer (default 5)')
    live.add_argument('--follow', action='store_true',
                      help='a server that is not there yet is waited for (up to --wait S), not an error')
    live.add_argument('--linger', type=float, metavar='S',
                      help='end S seconds after the server stopped sending, unless a next game began '
                           '(default: wait for the next game until Ctrl-C)')
    live.add_argument('--records', metavar='DIR',
                      help='link the recorded page of a game that stopped (game.html beside its game log, '
                           'as the practice server names its directory) when it lies below DIR')
    args = parser.parse_args(argv)
    if args.live is not None:
        if args.log is not None or args.output is not None or args.force:
            parser.error('--live shows a game as it is played; it takes no game log and no -o')
        if not 0 <= args.http_port <= 65535:
            parser.error('--http-port must be 0 to 65535')
        if not args.wait > 0 or (args.linger is not None and not args.linger >= 0):
            parser.error('--wait must be more than 0 and --linger 0 or more')
        from . import live as live_view
        return live_view.main(args)
    if args.log is None:
        parser.error('name a game log, or --live [HOST:]PORT')
    out = args.output or default_output(args.log)
    why = refusal(args.log, out, args.force)
    if why:
        print(f'tovi-view: {why}', file=sys.stderr)
        return 1
    try:
        # One pass over the log: frames are packed as they come, none kept.
        game = rcg.Game(args.log)
        packer = page.pack(game, rcg.frames(game))
        if not packer.count:
            raise rcg.GameLogError(args.log, game.lines, 'no show line before the end: nothing to replay')
        write(out, page.pieces(game, packer))
    except rcg.GameLogError as e:
        print(f'tovi-view: {e}', file=sys.stderr)
        return 1
    except OSError as e:
        print(f'tovi-view: cannot write {out}: {e.strerror or e}', file=sys.stderr)
        return 1
    if game.truncated:
        print(f'tovi-view: {args.log}: {game.truncated}; the page shows what came before', file=sys.stderr)
    print(out)
    return 0
