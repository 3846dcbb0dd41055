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


def write(path, text):
    """Writes the page whole or not at all: a reader never sees half a page."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix='.tovi-view-', suffix='.html', dir=folder)
    try:
        with os.fdopen(fd, 'w', encoding='utf-8') as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog='tovi-view',
        description='Turns a game log of the soccer server (text versions 4 to 6, .rcg or .rcg.gz) '
                    'into one self-contained HTML page that replays the game.')
    parser.add_argument('log', metavar='GAME.rcg[.gz]')
    parser.add_argument('-o', '--output', metavar='PAGE.html',
                        help='where the page goes (default: the log\'s name with .html)')
    args = parser.parse_args(argv)
    out = args.output or default_output(args.log)
    try:
        game = rcg.read(args.log)
        if not game.frames:
            raise rcg.GameLogError(args.log, game.lines, 'no show line before the end: nothing to replay')
        text = page.render(game)
        write(out, text)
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
