#!/usr/bin/python3
# Broken parts around a team started by tovi-team: an agent or the practice
# server killed in mid-game, a server that never answers, a full disk, the
# server's port taken. Usage: test_faults.py BIN_DIR [unittest options]
import os
import signal
import socket
import subprocess
import time

import launchtest as lt


class Faults(lt.LauncherCase):
    def game(self, start_cycle, *extra):
        """A practice game in work/run from start_cycle, once every player is placed."""
        self.run_dir = os.path.join(self.work, "run")
        p = self.start("tovi-team", "--practice", "--port", lt.free_port(), "--start-cycle", start_cycle,
                       "--dir", self.run_dir, *extra)
        lt.wait_for("every player placed", lambda: lt.placed(self.run_dir, 11), 60, p)
        time.sleep(1.5)  # into the play after the kick-off
        return p

    def test_agent_killed_the_others_play_on_and_save(self):
        p = self.game(5900)
        os.kill(int(lt.read(os.path.join(self.run_dir, "agents", "5", "pid"))), signal.SIGKILL)
        rc = self.finish(p, 90)
        out = self.output()
        self.assertEqual(rc, 1, out)
        s = lt.summary(self.run_dir)
        self.assertTrue(s["complete"], out)
        team = s["teams"][0]
        self.assertEqual(team["agents_failed"], [5], out)
        for a in team["agents"]:
            want = (137, None) if a["n"] == 5 else (0, 6000)
            self.assertEqual((a["status"], a["last_cycle"] if a["n"] != 5 else None), want, a)
        self.assertRegex(out, r"\n    5  Tovi +\S+ +\S+  itself +137 .*\n       ended by SIGKILL\n")
        self.assertIsNone(lt.weights_whole(self.run_dir))
        self.assertRegex(out, r"\nweights: .*--keep mean.*; left out: agent 5 \(KickNeural1 is missing\)\n")

    def test_practice_server_killed_every_agent_quits_and_saves(self):
        p = self.game(5800)
        os.kill(int(lt.read(os.path.join(self.run_dir, "server.pid"))), signal.SIGKILL)
        rc = self.finish(p, 60)
        out = self.output()
        self.assertEqual(rc, 1, out)
        self.assertIn("the practice server has ended (killed by SIGKILL): typing quit into the agents", out)
        self.assertIn("tovi-team: the practice server failed: killed by SIGKILL", out)
        s = lt.summary(self.run_dir)
        self.assertFalse(s["complete"])
        for a in s["teams"][0]["agents"]:
            self.assertEqual((a["ended"], a["status"]), ("quit", 0), a)
            self.assertIsNone(lt.weights_whole(os.path.join(self.run_dir, "agents", str(a["n"]))))
        self.assertIsNone(lt.weights_whole(self.run_dir))

    def test_server_that_never_answers(self):
        # (what is at the port, what the launcher adds to its message)
        silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        silent.bind(("127.0.0.1", 0))
        nobody = lt.free_port()
        cases = [("a socket that reads and never answers", silent.getsockname()[1], ""),
                 ("nothing", nobody, f" (nothing on this machine listens on UDP port {nobody})")]
        try:
            for what, port, note in cases:
                with self.subTest(what):
                    d = os.path.join(self.work, f"{port}")
                    began = time.monotonic()
                    p = self.start("tovi-team", "--host", "127.0.0.1", "--port", port, "--dir", d, name=str(port))
                    rc = self.finish(p, 40, name=str(port))
                    took = time.monotonic() - began
                    out = self.output(str(port))
                    self.assertEqual(rc, 1, out)
                    self.assertIn(f"no agent has heard from the server at 127.0.0.1:{port} in 5 s: "
                                  f"is it running there?{note}: typing quit", out)
                    self.assertLess(took, 20, out)
                    self.assertEqual([p for p in lt.pids(d) if lt.alive(p)], [])
                    self.assertEqual({a["ended"] for a in lt.summary(d)["teams"][0]["agents"]}, {"quit"})
        finally:
            silent.close()

    def test_full_disk_keeps_the_previous_weights(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        disk = os.path.join(self.work, "disk")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tovi-full-disk", disk]).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        try:
            self.run_dir = os.path.join(disk, "run")
            lt.write_weights(self.run_dir, 0.25)
            p = self.start("tovi-team", "--practice", "--port", lt.free_port(), "--start-cycle", 5950,
                           "--dir", self.run_dir)
            lt.wait_for("every player placed", lambda: lt.placed(self.run_dir, 11), 60, p)
            with open(os.path.join(disk, "filler"), "wb") as f:
                try:
                    while True:
                        f.write(b"\0" * 65536)
                        f.flush()
                except OSError:
                    pass
            rc = self.finish(p, 60)
            out = self.output()
            self.assertEqual(rc, 1, out)
            self.assertRegex(out, r"weights not saved by agents( \d+)+: .*KickNeural.*No space left on device")
            self.assertIn("no agent saved complete weights", out)
            self.assertIn("tovi-team: tovi: weights not saved (see above)", out)
            for d in [self.run_dir] + [os.path.join(self.run_dir, "agents", str(n)) for n in range(1, 12)]:
                self.assertIsNone(lt.weights_whole(d))
                self.assertEqual(lt.read(os.path.join(d, "KickNeural2")), "0.250000 \n" * 434, d)
            self.assertEqual([p for p in lt.pids(self.run_dir) if lt.alive(p)], [])
        finally:
            for q in self.procs:
                if q.poll() is None:
                    q.kill()
                    q.wait()
            subprocess.run(["umount", "-l", disk])

    def test_port_in_use_at_start(self):
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        taken.bind(("", 0))
        try:
            port = taken.getsockname()[1]
            d = os.path.join(self.work, "run")
            rc = self.finish(self.start("tovi-team", "--practice", "--port", port, "--dir", d), 20)
            self.assertEqual(rc, 2)
            self.assertIn(f"tovi-team: UDP port {port} is in use already: is a server running? Choose another --port",
                          self.output())
            self.assertFalse(os.path.exists(os.path.join(d, "agents")))
        finally:
            taken.close()


if __name__ == "__main__":
    lt.main()
