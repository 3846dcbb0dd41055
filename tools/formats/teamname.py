"""The team name the agents and the servers take: 1 to 15 letters, digits, '-' and '_'."""
import os
import re

RULE = "1 to 15 letters, digits, '-' or '_'"
_NAME = re.compile(r"[A-Za-z0-9_-]{1,15}")


def valid(name):
    return _NAME.fullmatch(name) is not None


def problem(name):
    """What is wrong with a name, None for a good one; an odd byte is named by its code, as the agents
    do, never echoed (it may be a control character, or not text at all)."""
    raw = os.fsencode(name)
    if not raw:
        return "it is empty"
    for i, b in enumerate(raw, 1):
        if not (chr(b).isascii() and (chr(b).isalnum() or chr(b) in "-_")):
            return f"the byte 0x{b:02x} at position {i} is not allowed"
    if len(raw) > 15:
        return f"it is {len(raw)} characters long"
    return None
