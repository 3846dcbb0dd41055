#!/usr/bin/python3
# Broken parts around a team started by tovi-team: an agent or the practice
# server killed in mid-game, a server that never answers, a full disk, the
# server's port taken. Usage: test_faults.py BIN_DIR [unittest options]
import os
import signal
import socket
import subprocess
import threading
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
        self.assertRegex(out, r"\n    5  Tovi +\S+ +\S+  signal +137 .*\n       ended by SIGKILL, sent from outside "
                              r"the launcher\n")
        self.assertEqual([(a["ended"], a["signal"]) for a in team["agents"] if a["n"] == 5], [("signal", "SIGKILL")])
        self.assertRegex(out, r"\nteam tovi \(left\): score \d+-\d+, kick commands \d+, judged good \d+ and bad \d+, "
                              r"missed slots \d+.*, agents failed: 5\n")
        self.assertEqual([f for _, _, fs in os.walk(self.run_dir) for f in fs if f in ("pid", "server.pid")], [],
                         "no pid file stays after the game")
        self.assertIsNone(lt.weights_whole(self.run_dir))
        # whether any agent judged a kick in these 100 cycles varies; agent 5 is named either way
        self.assertRegex(out, r"\nweights: .*; left out: agent 5 \(KickNeural1 is missing\)\n")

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

    def test_a_server_that_ends_the_game_early(self):
        # A server that calls time over at cycle 30 and then stands still (a
        # shorter game), and one that falls silent at cycle 30 (gone).
        for ending, rc, said in (("time_over", 0, "the referee has called time over"),
                                 ("silent", 1, "for 12 s: it has ended or gone")):
            with self.subTest(ending):
                server = ScriptedServer(ending, 30)
                d = os.path.join(self.work, ending)
                try:
                    p = self.start("tovi-team", "--host", "127.0.0.1", "--port", server.port, "--players", 1,
                                   "--dir", d, name=ending)
                    rc_got = self.finish(p, 60, name=ending)
                    ended = server.ended
                finally:
                    server.close()
                out = self.output(ending)
                self.assertEqual(rc_got, rc, out)
                self.assertIn(f"{said}: typing quit", out)
                # What ended the game is judged by what was said; the time only tells that nothing
                # hung after it, with room for a sanitizer build on a busy machine.
                self.assertLess(time.monotonic() - ended, 12 + 30 if ending == "silent" else 30, out)
                s = lt.summary(d)
                agents = s["teams"][0]["agents"]
                self.assertEqual([(a["ended"], a["status"]) for a in agents], [("quit", 0)] * 2, out)
                # Time over ends a shorter game whole; a server gone does not.
                self.assertEqual((s["complete"], s["cycles"]), (ending == "time_over", 30), out)
                self.assertNotIn("the server's cycles take", out)
                self.assertIsNone(lt.weights_whole(d))

    def test_what_the_agents_see_of_a_server_it_did_not_start(self):
        # A server that kicked off before the team came (its clock at 5850), steps every 40 ms while
        # the team plays at --speed 1, calls three goals and goes on past 6000 (as into extra time).
        server = ScriptedServer("on", 6000, step=0.04, clock=5850,
                                goals={5880: "goal_l_1", 5900: "goal_r_1", 5950: "goal_l_2"})
        d = os.path.join(self.work, "run")
        try:
            p = self.start("tovi-team", "--host", "127.0.0.1", "--port", server.port, "--players", 1, "--dir", d)
            rc = self.finish(p, 60)
            ended = server.ended
        finally:
            server.close()
        out = self.output()
        self.assertEqual(rc, 0, out)
        self.assertLess(time.monotonic() - ended, 30, out)  # the game ends at 6000 whatever comes next
        self.assertIn("cycle 6000 has come: the game is over, whatever the server plays next", out)
        s = lt.summary(d)
        team = s["teams"][0]
        self.assertEqual((s["complete"], team["score_for"], team["score_against"], s["score_heard"]),
                         (True, 2, 1, [2, 1]), out)
        self.assertTrue(5851 <= s["first_cycle"] < 5860, s["first_cycle"])
        # 40 ms as measured from the agents' output: whatever the load, far from the 100 ms chosen
        self.assertRegex(out, r"warning: the server's cycles take about \d+ ms, not the 100 ms of --speed 1")
        self.assertLess(s["server_cycle_ms"], 80, out)
        self.assertIn("\nteam tovi (left): score 2-1, ", out)
        self.assertIn(f"\nfirst cycle the agents saw: {s['first_cycle']} (the server had kicked off", out)
        self.assertEqual([a["status"] for a in team["agents"]], [0, 0], out)

    def test_a_server_in_its_game_over_wait_refuses_the_goalie_then_takes_it(self):
        server = ScriptedServer("time_over", 30, refuse=2)
        d = os.path.join(self.work, "refused")
        try:
            p = self.start("tovi-team", "--host", "127.0.0.1", "--port", server.port, "--players", 1, "--dir", d)
            rc = self.finish(p, 60)
        finally:
            server.close()
        out = self.output()
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.count("refused the goalie: (error no_more_player_or_goalie_or_illegal_client_version)"
                                   "; trying again"), 1, out)
        self.assertNotIn("no agent has heard", out)
        agents = lt.summary(d)["teams"][0]["agents"]
        self.assertEqual([(a["n"], a["unum"], a["status"]) for a in agents], [(1, 1, 0), (2, 2, 0)], out)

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


class ScriptedServer:
    """A stand-in for a server the launcher did not start: answers each init
    from a port of its own, then a body message every step (100 ms), a second of
    them at cycle 0 (before the kick-off) and then from cycle 1 on (or, kicked
    off before the team came, from cycle `clock` at once); at the given cycle
    it calls time over and repeats that cycle, falls silent, or goes "on" (as
    into extra time). The referee calls the goals given by cycle. It may first
    refuse a number of init messages."""

    def __init__(self, ending, last, refuse=0, step=0.1, clock=0, goals=None):
        self.main = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.main.bind(("127.0.0.1", 0))
        self.main.settimeout(0.02)
        self.port = self.main.getsockname()[1]
        self.ending, self.last, self.refuse = ending, last, refuse
        self.step, self.clock, self.goals = step, clock, goals or {}
        self.players = []  # (socket, address)
        self.ended = None
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def send_all(self, text):
        for sock, addr in self.players:
            sock.sendto(text.encode() + b"\0", addr)

    def run(self):
        cycle, waited, next_body = 0, 0, time.monotonic()
        while not self.stop:
            try:
                data, addr = self.main.recvfrom(4096)
                if data.startswith(b"(init") and self.refuse:
                    self.refuse -= 1
                    self.main.sendto(b"(error no_more_player_or_goalie_or_illegal_client_version)\0", addr)
                elif data.startswith(b"(init"):
                    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    sock.bind(("127.0.0.1", 0))
                    self.players.append((sock, addr))
                    sock.sendto(f"(init l {len(self.players)} before_kick_off)".encode() + b"\0", addr)
            except socket.timeout:
                pass
            for sock, _ in self.players:  # what the players send is not looked at
                sock.setblocking(False)
                try:
                    while sock.recv(4096):
                        pass
                except OSError:
                    pass
            if len(self.players) < 2:
                next_body = time.monotonic()
                continue
            if time.monotonic() < next_body:
                continue
            next_body += self.step
            if self.ended is None or self.ending == "on":
                waited += 1
                cycle = self.clock + waited if self.clock else max(0, waited - 10)  # a second before the kick-off
            elif self.ending == "silent":
                continue
            self.send_all(f"(sense_body {cycle} (view_mode high normal) (stamina 8000 1) (speed 0 0) "
                          f"(head_angle 0) (kick 0) (dash 0) (turn 0) (say 0) (turn_neck 0))")
            if cycle in self.goals:
                self.send_all(f"(hear {cycle} referee {self.goals[cycle]})")
            if cycle == 0 or self.clock:
                # Words of another player, which the goalie echoes: enough output to fill the
                # buffer of a program that writes in blocks (a sanitizer build runs without
                # line buffering), so the launcher hears the team before the kick-off.
                for _ in range(4):
                    self.send_all(f"(hear 0 30 \"{'x' * 1800}\")")
            if cycle == self.last and self.ended is None:
                self.ended = time.monotonic()
                if self.ending == "time_over":
                    self.send_all(f"(hear {cycle} referee time_over)")

    def close(self):
        self.stop = True
        self.thread.join(5)
        for sock, _ in self.players:
            sock.close()
        self.main.close()


if __name__ == "__main__":
    lt.main()
