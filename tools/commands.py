"""Where the tovi-* commands are: the root of a checkout (they link to tools/tovi-*, the packages
beside them), or PREFIX/bin of an installation (linking to PREFIX/lib/tovi/tovi-*)."""
import os

# Each command runs from its real file in this directory, so Python finds the packages here itself.
# The commands run python3 -B: no byte code is written beside the packages at run time, so an
# installation holds only what was installed (and removing the package leaves nothing behind).
TOOLS = os.path.dirname(os.path.realpath(__file__))
BIN = os.path.realpath(os.path.dirname(TOOLS) if os.path.basename(TOOLS) == "tools"
                       else os.path.join(TOOLS, "..", "..", "bin"))
