#!/usr/bin/python3
# Games faster than real time through tovi-team --speed: a short practice game
# at ten times the speed, whose commands leave in the slots of the shorter
# cycle, and the warning for the official server.
# Usage: test_speed.py BIN_DIR [unittest options]
import os
import re

import launchtest as lt


class Speed(lt.LauncherCase):
    def test_a_short_practice_game_at_speed_10(self):
        d = os.path.join(self.work, "fast")
        p = self.start("tovi-team", "--practice", "--speed", 10, "--port", lt.free_port(), "--start-cycle", 5700,
                       "--dir", d, "--server-arg", "--times", "--server-arg", "times.txt")
        rc = self.finish(p, 120)
        out = self.output()
        self.assertEqual(rc, 0, out)
        s = lt.summary(d)
        self.assertTrue(s["complete"], out)
        self.assertEqual((s["speed"], s["cycle_ms"]), (10, 10))
        self.assertIn("speed: 10 (cycles of 10 ms)\n", out)
        self.assertEqual([(a["unum"], a["ended"], a["status"], a["last_cycle"]) for a in s["teams"][0]["agents"]],
                         [(n, "itself", 0, 6000) for n in range(1, 12)], out)
        self.assertIsNone(lt.weights_whole(d))
        params = lt.read(s["game_log"]).split("\n")[1]
        for p in ("(simulator_step 10)", "(sense_body_step 10)", "(send_step 15)"):
            self.assertIn(p, params)
        # Microseconds from each player's latest body message to each of its
        # datagrams: in the slots of a 10 ms cycle, most in the third (the
        # fillers before a command), next to none between the first two.
        after = [int(line.split()[3]) for line in lt.read(os.path.join(d, "times.txt")).splitlines()
                 if line.split()[3] != "-1"]
        self.assertGreater(len(after), 1000)
        third = sum(6500 <= t < 10000 for t in after) / len(after)
        between = sum(1000 <= t < 3300 for t in after) / len(after)
        self.assertGreater(third, 0.5, f"{third:.2f} of the datagrams in the third slot")
        self.assertLess(between, 0.02, f"{between:.2f} of the datagrams between the first two slots")

    def test_faster_than_the_official_server_keeps_its_proportions_warns(self):
        for speed, warned in (("2.5", False), ("4", True)):
            with self.subTest(speed=speed):
                d = os.path.join(self.work, speed)
                p = self.start("tovi-team", "--speed", speed, "--players", 0, "--port", lt.free_port(),
                               "--duration", 0.3, "--dir", d, name=speed)
                self.finish(p, 60, name=speed)
                out = self.output(speed)
                self.assertEqual("warning: --speed 4 sets the agents only" in out, warned, out)
                self.assertTrue(re.search(r"^speed: %s \(cycles of %d ms\)$" % (re.escape(speed), 100 / float(speed)),
                                          out, re.M), out)


if __name__ == "__main__":
    lt.main()
