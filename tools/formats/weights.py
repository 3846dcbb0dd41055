"""The weight files KickNeural1 and KickNeural2: one "%f " number a line, 1350 and 434 lines."""
import hashlib
import os
import re
import struct

# The kick network: 44 on/off inputs, 30 hidden and 14 output units; each file holds one layer's
# weights, a row per unit below (0 the bias) and a column per unit above.
INPUTS, HIDDEN, OUTPUTS = 44, 30, 14
NAMES = ("KickNeural1", "KickNeural2")
LINES = {"KickNeural1": (INPUTS + 1) * HIDDEN, "KickNeural2": (HIDDEN + 1) * OUTPUTS}
_LINE = re.compile(rb"-?[0-9]+\.[0-9]{6} ")
_LIMIT = 64 * 1024  # far above a complete file (some 14 KB)


def file_problem(path, name):
    """None when the file holds exactly its lines in the agents' form, else what is wrong."""
    try:
        with open(path, "rb") as f:
            data = f.read(_LIMIT + 1)
    except FileNotFoundError:
        return f"{path} is missing"
    except OSError as e:
        return f"{path} cannot be read: {e.strerror}"
    if len(data) > _LIMIT:
        return f"{path} is damaged: longer than {_LIMIT} bytes"
    rows = data.split(b"\n")
    if rows[-1]:
        return f"{path} is damaged: its last line has no line end"
    rows.pop()
    if len(rows) != LINES[name]:
        return f"{path} is damaged: {len(rows)} lines, not {LINES[name]}"
    for i, row in enumerate(rows, 1):
        if not _LINE.fullmatch(row):
            return f"{path} is damaged: line {i} is not one weight"
    return None


def problem(directory):
    """None when both files of a directory are complete, else a text naming the file and what is wrong."""
    for name in NAMES:
        p = file_problem(os.path.join(directory, name), name)
        if p:
            return p
    return None


def complete(path, name):
    return file_problem(path, name) is None


def pair_complete(directory):
    return problem(directory) is None


def sha(directory):
    """SHA-256 of the two files one after the other (cat KickNeural1 KickNeural2 | sha256sum)."""
    h = hashlib.sha256()
    for name in NAMES:
        with open(os.path.join(directory, name), "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def read(directory):
    """The two layers' numbers, {name: [float, ...]}, of a complete pair; ValueError naming what is wrong."""
    p = problem(directory)
    if p:
        raise ValueError(p)
    out = {}
    for name in NAMES:
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = [float(line) for line in f]
    return out


def as_loaded(value):
    """The "%f" text of a weight that the agents read back (as a float) and save again unchanged."""
    text = f"{value:f}"
    for _ in range(4):
        again = f"{struct.unpack('f', struct.pack('f', float(text)))[0]:f}"
        if again == text:
            break
        text = again
    return text


def replace_pair(directory, fill):
    """Both files together: fill(name, temporary path) writes each temporary file, then the two are
    renamed into place; on a failure no temporary file is left and the error goes on."""
    tmp = [os.path.join(directory, f".{name}.new") for name in NAMES]
    try:
        for name, t in zip(NAMES, tmp):
            fill(name, t)
        for name, t in zip(NAMES, tmp):
            os.replace(t, os.path.join(directory, name))
    except OSError:
        for t in tmp:
            try:
                os.unlink(t)
            except OSError:
                pass
        raise


def write(directory, layers):
    """Writes both files in the agents' form (each number as the agents read it back), both
    temporary files first, then the two renames."""
    os.makedirs(directory, exist_ok=True)
    for name in NAMES:
        if len(layers[name]) != LINES[name]:
            raise ValueError(f"{name}: {len(layers[name])} numbers, not {LINES[name]}")

    def fill(name, path):
        with open(path, "w") as f:
            f.write("".join(f"{as_loaded(v)} \n" for v in layers[name]))

    replace_pair(directory, fill)


def write_zero(directory):
    write(directory, {name: [0.0] * LINES[name] for name in NAMES})
