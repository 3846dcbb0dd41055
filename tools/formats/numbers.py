"""Whole numbers in text from outside (game logs, monitor datagrams, agents' output, results.csv),
read with a bound on their length: no text makes a reader fail other than by saying what is wrong."""

# Every cycle, score, count and number of these formats fits in nine digits (and in a 32-bit int).
DIGITS = 9


class NumberError(ValueError):
    """A text that is not a whole number of at most DIGITS digits; str says what it is."""


def integer(text, base=10):
    """The whole number of a text of digits (a sign allowed), or NumberError."""
    digits = len(text) - (text[:1] in ("-", "+"))
    if digits > DIGITS:
        raise NumberError(f"a number of {digits} digits ({text[:12]}...), more than any of its kind holds")
    try:
        return int(text, base)
    except ValueError:
        raise NumberError(f"{text[:20]!r} is not a whole number") from None


def whole(text):
    """The number of a text of digits only (no sign, at most DIGITS), else None."""
    return int(text) if text and len(text) <= DIGITS and text.isascii() and text.isdigit() else None
