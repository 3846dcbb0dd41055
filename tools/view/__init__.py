"""The viewer: one self-contained HTML page that replays a game log."""
