#!/usr/bin/python3
# Games on the practice server's lockstep clock through tovi-team --lockstep:
# one seed gives one game, file for file, also with games side by side; an
# agent that stops is counted out and the game plays on; the launcher's stop
# ends a lockstep game as it ends any other.
# Usage: test_lockstep.py BIN_DIR [unittest options]
import gzip
import os
import re
import signal
import socket

import launchtest as lt


def free_pair():
    """A port whose next port (the lockstep clock's) is free as well."""
    while True:
        port = lt.free_port()
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("", port + 1))
            return port
        except OSError:
            continue
        finally:
            s.close()


# What differs between two runs of one game by where and when it ran: the
# ports and the run directory in the game log's parameters, the date in the
# log names, the server's CPU time and the paths in its closing lines.
def game_files(rundir, port):
    files = {}
    for root, _, names in os.walk(rundir):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, rundir)
            if rel in ("game.html", "summary.json", "summary.txt", "server-summary.json", "server.err") or \
                    name in ("pid", "status"):
                continue
            data = lt.read(path, "rb")
            if name.endswith(".gz"):
                data = gzip.decompress(data)
            if name.endswith((".rcg", ".rcl")):
                rel = re.sub(r"^\d{14}-", "DATE-", rel)
                data = data.replace(rundir.encode(), b"RUNDIR")
                for n, what in ((port, b"PORT"), (port + 1, b"PORT1"), (port + 2, b"PORT2")):
                    data = re.sub(rb"(_port|\(port) %d\)" % n, rb"\1 " + what + b")", data)
            if name == "server.out":
                data = re.sub(rb"^summary (server cpu|game-log|command-log) .*\n", b"", data, flags=re.M)
            files[rel] = data
    return files


class Lockstep(lt.LauncherCase):
    def test_one_seed_gives_the_same_game_three_times_side_by_side(self):
        runs = []
        for k in range(3):
            d, port = os.path.join(self.work, f"game{k}"), free_pair()
            runs.append((d, port, self.start("tovi-team", "--practice", "--lockstep", "--port", port,
                                             "--start-cycle", 5700, "--dir", d, name=f"game{k}")))
        files = []
        for k, (d, port, p) in enumerate(runs):
            self.assertEqual(self.finish(p, 120, name=f"game{k}"), 0, self.output(f"game{k}"))
            s = lt.summary(d)
            self.assertTrue(s["complete"], self.output(f"game{k}"))
            self.assertEqual(s["clock"], "lockstep")
            self.assertIn("clock: lockstep", self.output(f"game{k}"))
            files.append(game_files(d, port))
        self.assertTrue(any(n.endswith(".rcg") for n in files[0]) and "agents/1/ToviG.log" in files[0], files[0].keys())
        for k in (1, 2):
            self.assertEqual(sorted(files[k]), sorted(files[0]))
            differ = [n for n in files[0] if files[k][n] != files[0][n]]
            self.assertEqual(differ, [], f"run {k} differs from run 0")

    def test_a_stopped_agent_is_counted_out_and_taken_back_when_it_goes_on(self):
        d = os.path.join(self.work, "stopped")
        p = self.start("tovi-team", "--practice", "--lockstep", "--port", free_pair(), "--start-cycle", 5000, "--dir", d,
                       "--server-arg", "--stall", "--server-arg", 1)
        lt.wait_for("cycle 5100", lambda: "cycle 5100 " in lt.read(os.path.join(d, "server.out")), 60, p)
        pid = int(lt.read(os.path.join(d, "agents", "3", "pid")))
        os.kill(pid, signal.SIGSTOP)
        try:
            lt.wait_for("agent 3 counted out", lambda: "counted out" in lt.read(os.path.join(d, "server.err")), 20, p)
            # The game goes on without it.
            at = lt.read(os.path.join(d, "server.out")).count("\ncycle ")
            lt.wait_for("more cycles", lambda: lt.read(os.path.join(d, "server.out")).count("\ncycle ") > at, 20, p)
        finally:
            os.kill(pid, signal.SIGCONT)
        self.assertEqual(self.finish(p, 120), 0, self.output())
        self.assertTrue(lt.summary(d)["complete"], self.output())
        err = lt.read(os.path.join(d, "server.err"))
        self.assertRegex(err, r"lockstep: tovi 3 has not waited again for 1 s of wall time: counted out")
        self.assertIn("tovi 3 waits again and is counted in", err)

    def test_the_launchers_stop_ends_the_agents_in_order(self):
        d = os.path.join(self.work, "short")
        p = self.start("tovi-team", "--practice", "--lockstep", "--port", free_pair(), "--duration", 1.5, "--dir", d)
        self.assertEqual(self.finish(p, 120), 0, self.output())
        s = lt.summary(d)
        self.assertEqual([(a["ended"], a["status"]) for a in s["teams"][0]["agents"]], [("quit", 0)] * 11,
                         self.output())
        self.assertIsNone(lt.weights_whole(d))


if __name__ == "__main__":
    lt.main()
