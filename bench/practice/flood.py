#!/usr/bin/python3
"""Floods the practice server with garbage datagrams and reports its step
lateness beside a quiet run, and whether the players' game stayed the same.

Each run plays the same scripted game (four players of one team, commands
fixed by the cycle, see rig.py); the flood run sends, from the loopback only
and bounded in count and time, random bytes at its main port, at its players'
ports and at a monitor's port. Exit status 1 when the flood changed the game
or its step lateness p99 is more than 1 ms above the quiet run's.

    bench/practice/flood.py [--bin build/release] [--port 22500] [--rate 20000] [--seconds 30]
"""

import argparse
import multiprocessing
import os
import random
import shutil
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from formats.percentile import percentile  # noqa: E402
from formats.runrecord import GAME_LENGTH  # noqa: E402


def flood(targets, rate, seconds, counter):
    """Random datagrams of 1 to 1400 bytes at `targets`, `rate` a second for `seconds`."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.setblocking(False)
    rnd = random.Random(7)
    junk = [rnd.randbytes(rnd.randint(1, 1400)) for _ in range(512)]
    junk += [b"(init", b"(dispinit version 5", b"(move 1e999 0)", b"(dash)", b"\0" * 10, b"(dispbye"]
    sent, start = 0, time.time()
    total = rate * seconds
    while sent < total and time.time() - start < seconds + 5:
        due = int((time.time() - start) * rate)
        while sent < min(due, total):
            try:
                s.sendto(junk[sent % len(junk)], targets[sent % len(targets)])
            except OSError:
                pass
            sent += 1
        # The answers of the server are read and dropped.
        try:
            while True:
                s.recv(65536)
        except BlockingIOError:
            pass
        time.sleep(0.0005)
    counter.value = sent


def one_run(bindir, port, workdir, name, rate, seconds):
    rundir = os.path.join(workdir, name)
    cycles = int(seconds * 10) + 60
    server = rig.start_server(bindir, port, rundir, [
        "--players", "4", "--wait", "5", "--start-cycle", str(GAME_LENGTH - cycles),
        "--steps", "steps.txt", "--log-dir", "."])
    ports = os.path.join(rundir, "ports.txt")
    players = multiprocessing.Process(target=rig.play_scripted, args=(port, 4, cycles / 10 + 8, ports))
    players.start()
    # A monitor watches too; its port is flooded as well.
    mon = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    mon.bind(("127.0.0.1", 0))
    mon.settimeout(2)
    mon.sendto(b"(dispinit version 5)\0", ("127.0.0.1", port))
    _, mon_addr = mon.recvfrom(65536)
    mon.setblocking(False)
    sent = multiprocessing.Value("l", 0)
    flooder = None
    if rate:
        while not os.path.exists(ports) or len(open(ports).read().split()) < 4:
            time.sleep(0.05)
        targets = [("127.0.0.1", port), mon_addr] + [("127.0.0.1", int(p)) for p in open(ports).read().split()]
        time.sleep(2)  # after the kick-off
        flooder = multiprocessing.Process(target=flood, args=(targets, rate, seconds, sent))
        flooder.start()
    frames = 0
    while server.poll() is None:
        try:
            while True:
                mon.recv(65536)
                frames += 1
        except BlockingIOError:
            time.sleep(0.01)
    if flooder:
        flooder.join()
    players.join()
    with open(os.path.join(rundir, "steps.txt")) as f:
        late = [int(line.split()[1]) for line in f if line.strip()]
    found = rig.summary(rundir)
    with open(found["game_log"]) as f:
        # The game itself: every line but the result, which carries the date.
        game = [line for line in f if not line.startswith("(msg ") and not line.startswith("(server_param")]
    return {"name": name, "late": late, "game": game, "sent": sent.value, "frames": frames,
            "cpu": found["cpu_s"]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(rig.ROOT, "build", "release"))
    ap.add_argument("--port", type=int, default=22500)
    ap.add_argument("--rate", type=int, default=20000, help="garbage datagrams a second")
    ap.add_argument("--seconds", type=int, default=30, help="how long the flood lasts")
    ap.add_argument("--keep", action="store_true", help="keep the runs' directories")
    a = ap.parse_args()
    if a.rate * a.seconds > 2_000_000 or a.seconds > 120:
        raise SystemExit("flood.py: at most 2,000,000 datagrams and 120 s")
    workdir = tempfile.mkdtemp(prefix="practice-flood-")
    try:
        runs = [one_run(a.bin, a.port, workdir, "quiet", 0, a.seconds),
                one_run(a.bin, a.port + 1, workdir, "flood", a.rate, a.seconds),
                one_run(a.bin, a.port + 2, workdir, "quiet-again", 0, a.seconds)]
    finally:
        if not a.keep:
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"{'run':12} {'steps':>6} {'median us':>10} {'p99 us':>8} {'max us':>8} {'sent':>8} "
          f"{'frames':>7} {'cpu s':>6}")
    for r in runs:
        print(f"{r['name']:12} {len(r['late']):6} {percentile(r['late'], 50):10} "
              f"{percentile(r['late'], 99):8} {max(r['late']):8} {r['sent']:8} {r['frames']:7} "
              f"{r['cpu']:6.2f}")
    quiet_p99 = max(percentile(runs[0]["late"], 99), percentile(runs[2]["late"], 99))
    flood_p99 = percentile(runs[1]["late"], 99)
    same = runs[0]["game"] == runs[1]["game"] == runs[2]["game"]
    print(f"step lateness p99: flood {flood_p99} us, quiet {quiet_p99} us (the higher of the two quiet runs); "
          f"difference {flood_p99 - quiet_p99} us (limit 1000)")
    print(f"the players' game: {'the same in all three runs' if same else 'DIFFERENT under the flood'} "
          f"({len(runs[0]['game'])} lines of the game log)")
    if a.keep:
        print(f"runs kept in {workdir}")
    return 0 if same and flood_p99 - quiet_p99 <= 1000 else 1


if __name__ == "__main__":
    sys.exit(main())
