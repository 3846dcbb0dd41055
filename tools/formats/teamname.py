"""The team name the agents and the servers take: 1 to 15 letters, digits, '-' and '_'."""
import os

MAX = 15
RULE = f"1 to {MAX} letters, digits, '-' and '_'"
_CHARS = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_")


def valid(name):
    return problem(name) is None


def problem(name):
    """What is wrong with a name, None for a good one; an odd byte is named by its code, as the agents
    do, never echoed (it may be a control character, or not text at all)."""
    raw = os.fsencode(name)
    if not raw:
        return "it is empty"
    for i, b in enumerate(raw, 1):
        if b not in _CHARS:
            return f"the byte 0x{b:02x} at position {i} is not allowed"
    if len(raw) > MAX:
        return f"it is {len(raw)} characters long"
    return None
