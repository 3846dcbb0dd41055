"""Where the tovi-* commands are: the root of a checkout (they link to tools/tovi-*, the packages
beside them), or PREFIX/bin of an installation (linking to PREFIX/lib/tovi/tovi-*)."""
import os

# Each command runs from its real file in this directory, so Python finds the packages here itself.
TOOLS = os.path.dirname(os.path.realpath(__file__))
BIN = os.path.realpath(os.path.dirname(TOOLS) if os.path.basename(TOOLS) == "tools"
                       else os.path.join(TOOLS, "..", "..", "bin"))
