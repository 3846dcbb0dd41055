"""Shared pieces of the practice server's benchmarks: starting the server,
reading its summary, and scripted players whose game is fixed by the cycle alone."""

import os
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from formats import rundir as layout  # noqa: E402
from formats import server as server_output  # noqa: E402


def server_path(bindir):
    path = os.path.join(bindir, "practice-server")
    if not os.access(path, os.X_OK):
        raise SystemExit(f"no practice-server in {bindir}: build it first "
                         "(cmake --preset release && cmake --build --preset release -j4)")
    return path


def start_server(bindir, port, rundir, args):
    os.makedirs(rundir, exist_ok=True)
    out = open(os.path.join(rundir, layout.SERVER_OUT), "w")
    err = open(os.path.join(rundir, layout.SERVER_ERR), "w")
    proc = subprocess.Popen([server_path(bindir), "--port", str(port), server_output.SUMMARY_OPTION,
                             os.path.join(rundir, layout.SERVER_SUMMARY), *args],
                            cwd=rundir, stdout=out, stderr=err)
    time.sleep(0.3)
    return proc


def summary(rundir):
    """The server's closing summary (formats.server.read_summary); SystemExit when it wrote none."""
    path = os.path.join(rundir, layout.SERVER_SUMMARY)
    found = server_output.read_summary(path)
    if found is None:
        raise SystemExit(f"the practice server wrote no summary ({path}): see {rundir}/server.err")
    return found


def command_for(unum, cycle):
    """What scripted player `unum` sends after the body message of `cycle`."""
    k = (cycle + 3 * unum) % 20
    if k == 0:
        return f"(kick 60 {(unum * 37) % 90 - 45})"
    if k < 4:
        return f"(turn {(unum * 53 + cycle) % 120 - 60})"
    if k == 9:
        return "(turn_neck 30)"
    return f"(dash {40 + (unum * 7 + cycle) % 60})"


def play_scripted(port, players, seconds, ports_out=None):
    """Plays `players` scripted field players of team "bench" for `seconds`:
    each moves to its place, then answers the first body message of every
    cycle after the kick-off with the command of that cycle. Writes the server's ports of the players (one a
    line) to `ports_out`."""
    socks = []
    for n in range(players):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.settimeout(2)
        s.sendto(b"(init bench(version 6.02))\0", ("127.0.0.1", port))
        reply, addr = s.recvfrom(8192)
        unum = int(reply.split()[2])
        s.sendto(f"(move {-5 - 4 * unum} {-20 + 4 * unum})\0".encode(), addr)
        s.setblocking(False)
        socks.append((s, addr, unum))
    if ports_out:
        with open(ports_out, "w") as f:
            f.write("".join(f"{a[1]}\n" for _, a, _ in socks))
    import select
    first = {}  # the cycle of each player's first body message: it stands until the kick-off
    last = {}
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([s for s, _, _ in socks], [], [], 0.2)
        for s, addr, unum in socks:
            if s not in ready:
                continue
            while True:
                try:
                    data = s.recv(65536)
                except BlockingIOError:
                    break
                if data.startswith(b"(sense_body "):
                    cycle = int(data.split()[1])
                    first.setdefault(unum, cycle)
                    # Once a cycle, from the first that runs: so the game does not
                    # depend on how many steps the players waited for the kick-off.
                    if cycle != first[unum] and cycle != last.get(unum):
                        last[unum] = cycle
                        s.sendto((command_for(unum, cycle) + "\0").encode(), addr)

