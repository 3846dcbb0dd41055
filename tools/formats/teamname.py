"""The team name the agents and the servers take: 1 to 15 letters, digits, '-' and '_'."""
import re

RULE = "1 to 15 letters, digits, '-' or '_'"
_NAME = re.compile(r"[A-Za-z0-9_-]{1,15}")


def valid(name):
    return _NAME.fullmatch(name) is not None
