#!/usr/bin/python3
# A whole short match of two tovi teams on the practice server through
# tovi-match: both teams placed, each in its own directory, both ending in
# order. Usage: test_match.py BIN_DIR [unittest options]
import os
import re
import subprocess
import tempfile

import launchtest as lt

# The kick-off place of every uniform number, in the team's own half.
FORMATION = {1: (-50, 0), 2: (-3, 0), 3: (-3, -20), 4: (-3, 20), 5: (-20, 0), 6: (-20, -20), 7: (-20, 20),
             8: (-40, -25), 9: (-40, 25), 10: (-40, -10), 11: (-40, 10)}


def agents_take_team_names():
    """Whether the agents read TOVI_TEAM (a bad name ends them at once)."""
    with subprocess.Popen([os.path.join(lt.BIN, "Tovi"), "127.0.0.1", str(lt.free_port())],
                          cwd=tempfile.gettempdir(), env=dict(os.environ, TOVI_TEAM="no such name!"),
                          stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as p:
        try:
            return p.wait(3) == 1
        except subprocess.TimeoutExpired:
            p.communicate(b"quit\n", timeout=10)
            return False


class Match(lt.LauncherCase):
    def setUp(self):
        super().setUp()
        if not agents_take_team_names():
            self.skipTest("the agents do not read TOVI_TEAM yet: both teams would register as tovi")

    def check_match(self, d, rc, scores):
        """Both teams whole and in their own directories; scores: whether the launcher knows them (on
        another server, as the agents heard the referee)."""
        out = self.output()
        self.assertEqual(rc, 0, out)
        s = lt.summary(d)
        self.assertTrue(s["complete"], out)
        self.assertEqual([(t["name"], t["side"], t["dir"]) for t in s["teams"]],
                         [("tovi", "l", os.path.join(d, "left")), ("tovi2", "r", os.path.join(d, "right"))])
        left, right = s["teams"]
        self.assertEqual((left["score_for"], left["score_against"]), (right["score_against"], right["score_for"]))
        self.assertEqual(left["score_for"] is not None, scores)
        for team in s["teams"]:
            self.assertEqual(team["agents_failed"], [], out)
            self.assertEqual([(a["unum"], a["ended"], a["status"], a["last_cycle"]) for a in team["agents"]],
                             [(n, "itself", 0, 6000) for n in range(1, 12)], out)
            self.assertIsNone(lt.weights_whole(team["dir"]))
            self.assertIn(f"team {team['name']} ({'left' if team['side'] == 'l' else 'right'}): score ", out)

    def check_placed(self, log):
        """The first body command of every player of both teams is its kick-off
        move (in its own half, so the same for both sides)."""
        first = {}
        for m in re.finditer(r"^\d+ (\S+) (\d+) \((move|turn|dash|kick|catch) ?([^)]*)\)", lt.read(log), re.M):
            first.setdefault((m.group(1), int(m.group(2))), (m.group(3), m.group(4)))
        for team in ("tovi", "tovi2"):
            for u, (x, y) in FORMATION.items():
                kind, args = first.get((team, u), (None, ""))
                self.assertEqual((kind, [float(a) for a in args.split()]), ("move", [x, y]), f"{team} {u}")

    def test_two_teams_play_one_game_and_end_in_order(self):
        d = os.path.join(self.work, "match")
        p = self.start("tovi-match", "--practice", "--port", lt.free_port(), "--start-cycle", 5900, "--dir", d)
        self.check_match(d, self.finish(p, 120), scores=True)
        self.check_placed(os.path.join(d, "server-commands.log"))

    def test_a_match_on_a_server_the_launcher_did_not_start(self):
        # The practice server started apart stands for an official one: the
        # launcher learns the sides from the goalies' echoed init replies.
        port = lt.free_port()
        log = os.path.join(self.work, "commands.log")
        with open(os.path.join(self.work, "server.out"), "wb") as out:
            server = subprocess.Popen([os.path.join(lt.BIN, "practice-server"), "--port", str(port), "--players", "22",
                                       "--start-cycle", "5900", "--log", log, "--no-logs"], stdout=out,
                                      stderr=subprocess.STDOUT, cwd=self.work)
        try:
            lt.wait_for("the server listening", lambda: f":{port:04X}" in lt.read("/proc/net/udp"), 10, server)
            d = os.path.join(self.work, "match")
            p = self.start("tovi-match", "--host", "127.0.0.1", "--port", port, "--dir", d)
            self.check_match(d, self.finish(p, 120), scores=True)
            self.check_placed(log)
            # The score as the agents heard the referee call it is the server's own.
            server.terminate()
            server.wait(30)
            said = re.search(r"^summary score (\d+)-(\d+) ", lt.read(os.path.join(self.work, "server.out")), re.M)
            left = lt.summary(d)["teams"][0]
            self.assertEqual((left["score_for"], left["score_against"]), (int(said[1]), int(said[2])))
        finally:
            server.terminate()
            server.wait(30)


class Opponent(lt.LauncherCase):
    """Another team through its command as the right side: here tovi itself, through tovi-team."""

    def opponent(self, players):
        return (f"{os.path.join(lt.ROOT, 'tovi-team')} --bin {lt.BIN} --host {{host}} --port {{port}} --team opp "
                f"--players {players} --speed 5 --dir opp")

    def left_running(self):
        return [p for p in lt.pids(self.work) if lt.alive(p)]

    def test_tovi_through_the_command_plays_the_right_side(self):
        d = os.path.join(self.work, "match")
        p = self.start("tovi-match", "--practice", "--port", lt.free_port(), "--start-cycle", 5900, "--speed", 5,
                       "--players", 2, "--dir", d, "--opponent", self.opponent(2), "--opponent-players", 3)
        rc = self.finish(p, 120)
        out = self.output()
        self.assertEqual(rc, 0, out)
        s = lt.summary(d)
        self.assertTrue(s["complete"], out)
        own, opp = s["teams"]
        self.assertEqual((own["name"], own["side"], opp["name"], opp["side"], opp["players_seen"]),
                         ("tovi", "l", "opp", "r", 3))
        self.assertEqual((own["score_for"], own["score_against"]), (opp["score_against"], opp["score_for"]))
        self.assertIn(" --port {port} ".replace("{port}", str(s["port"])), opp["opponent"]["command"])
        self.assertIn("the opponent's 3 players have joined", out)
        self.assertIn("opponent opp (right): score ", out)
        # Its own launcher ran in its directory and ended its agents in order.
        other = lt.summary(os.path.join(d, "opp"))
        self.assertEqual([a["ended"] for a in other["teams"][0]["agents"]], ["itself"] * 3)
        self.assertEqual(self.left_running(), [])

    def test_a_command_that_fails_or_starts_too_few_players_stops_the_game(self):
        cases = [("false", 11, "the opponent command ended with status 1 when 0 of its 11 players had joined"),
                 (self.opponent(0), 3, "the opponent started 1 of its 3 players in 3 s")]
        for i, (command, players, says) in enumerate(cases):
            with self.subTest(command):
                d = os.path.join(self.work, f"match{i}")
                p = self.start("tovi-match", "--practice", "--port", lt.free_port(), "--start-cycle", 5900,
                               "--players", 1, "--dir", d, "--opponent", command, "--opponent-players", players,
                               "--opponent-wait", 3, name=f"run{i}")
                self.assertEqual(self.finish(p, 120, name=f"run{i}"), 1)
                out = self.output(f"run{i}")
                self.assertIn(says, out)
                self.assertFalse(lt.summary(d)["complete"], out)
                self.assertEqual(self.left_running(), [], out)


if __name__ == "__main__":
    lt.main()
