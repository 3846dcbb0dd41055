#!/usr/bin/python3
# The launcher package's parts without a game: command lines, weight files,
# the agents' output stream and the practice server's summary lines.
# Usage: test_launcher.py BIN_DIR [unittest options]
import gzip
import os
import sys
import tempfile
import unittest

import launchtest as lt

sys.path.insert(0, os.path.join(lt.ROOT, "tools"))
from launch import agents, cli, game, server, texts, weights  # noqa: E402


class CommandLine(unittest.TestCase):
    def parse(self, command, *args):
        table, names = (cli.TEAM, ["--team"]) if command == "team" else (cli.MATCH, ["--left", "--right"])
        o = cli.parse(args, table, "")
        cli.check(o, names)
        return o

    def test_options(self):
        o = self.parse("team", "--port=6100", "--practice", "--start-cycle", "5900", "--noise", "--server-arg",
                       "--wait", "--server-arg", "3", "--team", "A-b_9", "--listen", "0.0.0.0", "--duration", "1.5")
        self.assertEqual((o["port"], o["team"], o["listen"], o["duration"]), (6100, "A-b_9", "0.0.0.0", 1.5))
        self.assertEqual(o["server"], ["--start-cycle", "5900", "--noise", "--wait", "3"])
        self.assertEqual(o["cycle_ms"], 100)
        for speed, cycle in (("1", 100), ("1.25", 80), ("2.5", 40), ("4", 25), ("10", 10), ("10.000", 10)):
            self.assertEqual(self.parse("team", "--speed", speed)["cycle_ms"], cycle, speed)
        o = self.parse("match", "--left", "x" * 15, "--right", "y", "--players", "3")
        self.assertEqual((o["left"], o["right"], o["players"]), ("x" * 15, "y", 3))

    def test_bad_command_lines(self):
        cases = [
            (("team", "--port"), "option --port needs a value (see --help)"),
            (("team", "--bogus"), "unknown option '--bogus' (see --help)"),
            (("team", "--left", "x"), "unknown option '--left' (see --help)"),
            (("match", "--team", "x"), "unknown option '--team' (see --help)"),
            (("team", "--port", "65536"), "--port: '65536' is not a port number (1 to 65535)"),
            (("team", "--host", "a;b"), "--host: 'a;b' is not a host name or address"),
            (("team", "--players", "11"), "--players: '11' is not 0 to 10"),
            (("team", "--duration", "0"), "--duration must be more than 0"),
            (("team", "--duration", "1e3"), "--duration: '1e3' is not a number of seconds"),
            (("team", "--noise"), "--start-cycle, --wait, --noise, --server-arg and --listen need --practice"),
            (("team", "--listen", "0.0.0.0"), "--start-cycle, --wait, --noise, --server-arg and --listen need --practice"),
            (("team", "--practice", "--listen", "eth0"), "--listen: 'eth0' is not an address of this machine"),
            (("match", "--left", "a", "--right", "A"), "--left and --right: 'a' and 'A' are one name to the agents"),
            (("match", "--right", "tovi"), "--left and --right: 'tovi' and 'tovi'"),
        ]
        for speed in ("0.5", "0", "11", "10.5", "-2", "1e1", "abc", "", " 2", "2.1234567"):
            cases.append((("team", "--speed", speed), f"--speed: '{speed}' is not a number from 1 to 10"))
        for speed, cycle in (("3", "33.33"), ("8", "12.5"), ("1.5", "66.67"), ("9.99", "10.01")):
            cases.append((("match", "--speed", speed), f"--speed: {speed} would make a cycle of {cycle} ms"))
        for name in ("", "x" * 16, "a b", "t\u00f6vi", "a/b", "-x;"):
            cases.append((("team", "--team", name), f"--team: '{name}' is not a team name"))
            cases.append((("match", "--right", name), f"--right: '{name}' is not a team name"))
        for args, message in cases:
            with self.subTest(args=args):
                with self.assertRaises(cli.Usage) as e:
                    self.parse(*args)
                self.assertTrue(str(e.exception).startswith(message), str(e.exception))

    def test_help_names_every_option(self):
        for table, text in ((cli.TEAM, texts.TEAM_HELP), (cli.MATCH, texts.MATCH_HELP)):
            for opt in table:
                self.assertIn(f"  {opt} ", text.replace(",", " "))


class Weights(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-unit.")

    def tearDown(self):
        lt.subprocess.run(["rm", "-rf", self.dir])

    def put(self, directory, name, text):
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)

    def test_complete(self):
        good = "-1.250000 \n" + "0.000000 \n" * 433
        cases = [(good, True), (good[:-1], False), (good + "0.000000 \n", False), (good[11:], False),
                 (good.replace("-1.250000 ", "-1.25 "), False), (good.replace("-1.250000 ", "nan "), False),
                 ("", False)]
        for text, want in cases:
            with self.subTest(text=text[:20], lines=text.count("\n")):
                self.put(self.dir, "KickNeural2", text)
                self.assertEqual(weights.complete(os.path.join(self.dir, "KickNeural2"), "KickNeural2"), want)

    def test_the_pair_of_the_last_to_save_complete_files_is_kept(self):
        # agent: (value, seconds after the start of both files, KickNeural2 complete)
        saves = {1: (1, 3, False), 2: (2, 2, True), 3: (3, 1, True), 4: (4, -1, True)}
        since = 1_000_000_000_000
        dirs = []
        for n, (value, after, whole) in saves.items():
            d = os.path.join(self.dir, "agents", str(n))
            lt.write_weights(d, value)
            if not whole:
                self.put(d, "KickNeural2", f"{value:.6f} \n" * 433)
            for f in weights.NAMES:
                t = since + after * 1_000_000_000
                os.utime(os.path.join(d, f), ns=(t, t))
            dirs.append((n, d))
        n, note = weights.keep_newest(self.dir, dirs, since)
        self.assertEqual(n, 2, note)
        self.assertEqual(lt.read(os.path.join(self.dir, "KickNeural1")), "2.000000 \n" * 1350)
        self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".new")], [])
        n, note = weights.keep_newest(self.dir, dirs, since + 10 * 1_000_000_000)
        self.assertIsNone(n)
        self.assertIn("no agent saved complete weights", note)


class Streams(unittest.TestCase):
    def test_output_keeps_every_byte_and_picks_out_progress_and_init(self):
        d = tempfile.mkdtemp(prefix="launcher-unit.")
        try:
            out = agents.Output(d)
            stream = (b"gfs \n" * 3 + b"gfs (init r 7 before_kick_off)\n\xf6ppnat fil1\n"
                      + b"Agent 7 team tovi2 still working turn 100 \n" + b"x" * 70000 + b"\n"
                      + b"Agent 7 team tovi2 still working turn 200 \n")
            for i in range(0, len(stream), 13):  # lines cut anywhere between reads
                out.feed(stream[i:i + 13])
            out.close()
            with gzip.open(os.path.join(d, "stdout.gz")) as f:
                self.assertEqual(f.read(), stream)
            self.assertEqual(lt.read(os.path.join(d, "progress")),
                             "Agent 7 team tovi2 still working turn 100 \nAgent 7 team tovi2 still working turn 200 \n")
            self.assertEqual((out.init, out.unum, out.cycle), (("r", 7), "7", "200"))
            out = agents.Output(d)
            out.feed(b"gfs \ngfs (error no_more_team)\n")
            self.assertEqual((out.init, out.refused), (None, "(error no_more_team)"))
        finally:
            lt.subprocess.run(["rm", "-rf", d])

    def test_server_summary_lines(self):
        d = tempfile.mkdtemp(prefix="launcher-unit.")
        try:
            with open(os.path.join(d, "server.out"), "w") as f:
                f.write("cycle 5900 score 0-0 playmode before_kick_off\n"
                        "summary score 3 l goalie steps 9 move 1 kick 2 errors 0 refused_moves 1 extra_body 0\n"
                        "summary cycle 4 r steps 9 move 1 kick 5 errors 0 refused_moves 0 extra_body 2\n"
                        "summary score 2-1 cycle 6000\n"
                        "summary server cpu 0.10 s in 12.0 s (0.8%)\n"
                        "summary game-log 20261225-tovi_2-vs-tovi2_1.rcg\n")
            s = server.PracticeServer.__new__(server.PracticeServer)
            s.dir, s.out_path = d, os.path.join(d, "server.out")
            got = s.summary()
            self.assertEqual(got["score"], (2, 1))
            self.assertEqual(got["cycle"], 6000)
            self.assertEqual(got["game_log"], os.path.join(d, "20261225-tovi_2-vs-tovi2_1.rcg"))
            self.assertIsNone(got["command_log"])
            # Team names that are words of the other summary lines.
            self.assertEqual(sorted(got["players"]), [("cycle", 4), ("score", 3)])
            self.assertEqual(got["players"][("score", 3)]["kick"], 2)
            self.assertTrue(got["players"][("score", 3)]["goalie"])
            self.assertEqual(got["players"][("cycle", 4)]["extra_body"], 2)
        finally:
            lt.subprocess.run(["rm", "-rf", d])


class Page(unittest.TestCase):
    def test_the_viewer_makes_game_html_from_the_game_log(self):
        d = tempfile.mkdtemp(prefix="launcher-unit.")
        try:
            log = os.path.join(d, "20261225-tovi_1-vs-null.rcg")
            open(log, "w").close()
            # (what the stand-in viewer does, the page expected, what the launcher says)
            cases = [('printf "%s %s %s" "$@" > "$3"', os.path.join(d, "game.html"), ""),
                     ('echo "$1:3: not a game log" >&2; exit 1', None, f"could not make the game page: {log}:3: not a game log")]
            for script, page, said in cases:
                with self.subTest(script=script):
                    with open(os.path.join(d, "tovi-view"), "w") as f:
                        f.write(f"#!/bin/sh\n{script}\n")
                    os.chmod(os.path.join(d, "tovi-view"), 0o755)
                    out = tempfile.TemporaryFile()
                    g = game.Game("tovi-team", "localhost", 6000, d, d, [], here=d)
                    g.out = type("Out", (), {"buffer": out, "flush": lambda self: None})()
                    self.assertEqual(g._page({"game_log": log}), page)
                    out.seek(0)
                    self.assertEqual(out.read().decode().strip(), f"tovi-team: {said}" if said else "")
                    if page:
                        self.assertEqual(lt.read(page), f"{log} -o {page}")
                        os.unlink(page)
            self.assertIsNone(game.Game("tovi-team", "h", 1, d, d, [], here=d)._page({"game_log": None}))
        finally:
            lt.subprocess.run(["rm", "-rf", d])


if __name__ == "__main__":
    lt.main()
