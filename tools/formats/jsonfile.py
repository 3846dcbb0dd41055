"""A JSON file written whole: through a temporary file beside it, so a reader never sees half of one."""
import json
import os


def write(path, obj, sort_keys=False):
    """obj as indented JSON with a line end at path; OSError."""
    tmp = os.path.join(os.path.dirname(path), f".{os.path.basename(path)}.new")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(obj, f, indent=1, sort_keys=sort_keys)
        f.write("\n")
    os.replace(tmp, path)
