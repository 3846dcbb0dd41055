"""Command line of tovi-view: reads a game log and writes its page."""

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
        description='Turns a game log of the soccer server (text versions 4 to 6, .rcg or .rcg.gz) '
                    'into one self-contained HTML page that replays the game.')
    parser.add_argument('log', metavar='GAME.rcg[.gz]')
    parser.add_argument('-o', '--output', metavar='PAGE.html',
                        help='where the page goes (default: the log\'s name with .html); never over a game log, '
                             'and over a file that is not a page of tovi-view only with --force')
    parser.add_argument('--force', action='store_true', help='write over an existing file that is not a page of ours')
    args = parser.parse_args(argv)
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
