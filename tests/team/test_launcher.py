#!/usr/bin/python3
# The launcher package's parts without a game: command lines, weight files,
# the agents' output stream and the practice server's summary.
# Usage: test_launcher.py BIN_DIR [unittest options]
import gzip
import json
import os
import re
import sys
import tempfile
import unittest

import launchtest as lt

sys.path.insert(0, os.path.join(lt.ROOT, "tools"))
from formats import weights as formats_weights  # noqa: E402
from launch import agents, cli, game, opponent, server, texts, weights  # noqa: E402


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

    def test_the_practice_server_takes_a_free_port_unless_one_is_chosen(self):
        self.assertEqual(self.parse("team")["port"], 6000)
        ports = {self.parse(command, "--practice")["port"] for command in ("team", "match", "team")}
        self.assertNotIn(6000, ports)
        self.assertFalse(any(server.udp_bound(p) for p in ports))
        self.assertEqual(self.parse("team", "--practice", "--port", "6000")["port"], 6000)

    def test_bad_command_lines(self):
        cases = [
            (("team", "--port"), "argument --port: expected one argument (see --help)"),
            (("team", "--bogus"), "unrecognized arguments: --bogus (see --help)"),
            (("team", "--left", "x"), "unrecognized arguments: --left x (see --help)"),
            (("match", "--team", "x"), "unrecognized arguments: --team x (see --help)"),
            (("team", "--prac"), "unrecognized arguments: --prac (see --help)"),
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
            (("team", "--keep", "best"), "--keep: 'best' is not a rule (mean, most, last)"),
            (("match", "--right-keep", "Mean"), "--right-keep: 'Mean' is not a rule (mean, most, last)"),
            (("team", "--learner", "Bandit"), "--learner: 'Bandit' is not a learner (greedy, bandit)"),
            (("match", "--opponent", "x", "--right", "b"), "--opponent plays the right side: --right cannot"),
            (("match", "--opponent-players", "3"), "--opponent-players needs --opponent"),
            (("match", "--opponent", "x", "--opponent-players", "12"), "--opponent-players: '12' is not 1 to 11"),
            (("match", "--opponent", "x", "--opponent-wait", "0"), "--opponent-wait: '0' is not 1 to 300"),
            (("match", "--opponent", "run 'x"), "--opponent: cannot split 'run 'x' into words"),
            (("match", "--opponent", " "), "--opponent: the command is empty"),
            (("match", "--left-learner", ""), "--left-learner: '' is not a learner (greedy, bandit)"),
        ]
        for speed in ("0.5", "0", "11", "10.5", "-2", "1e1", "abc", "", " 2", "2.1234567"):
            cases.append((("team", "--speed", speed), f"--speed: '{speed}' is not a number from 1 to 10"))
        for speed, cycle in (("3", "33.33"), ("8", "12.5"), ("1.5", "66.67"), ("9.99", "10.01")):
            cases.append((("match", "--speed", speed), f"--speed: {speed} would make a cycle of {cycle} ms"))
        for name, why in (("", "it is empty"), ("x" * 16, "it is 16 characters long"),
                          ("a b", "the byte 0x20 at position 2"), ("t\u00f6vi", "the byte 0xc3 at position 2"),
                          ("a\udcff", "the byte 0xff at position 2"), ("-x;", "the byte 0x3b at position 3")):
            cases.append((("team", "--team", name), f"--team: not a team name: {why}"))
            cases.append((("match", "--right", name), f"--right: not a team name: {why}"))
        for args, message in cases:
            with self.subTest(args=args):
                with self.assertRaises(cli.Usage) as e:
                    self.parse(*args)
                self.assertTrue(str(e.exception).startswith(message), str(e.exception))

    def test_the_opponent_command_gets_host_and_port_within_its_words_and_no_shell(self):
        cases = [
            ("team --host {host} --port {port}", ["team", "--host", "127.0.0.1", "--port", "6001"]),
            ("sh -c 'start {host}:{port} &'", ["sh", "-c", "start 127.0.0.1:6001 &"]),
            ("a;b $HOME {port}{port} {other}", ["a;b", "$HOME", "60016001", "{other}"]),
        ]
        for text, argv in cases:
            with self.subTest(text):
                self.assertEqual(opponent.command(text, "127.0.0.1", 6001), argv)

    def test_a_directory_that_holds_a_game_of_any_kind_is_refused_and_left_alone(self):
        import subprocess
        layouts = [("agents/1/Tovi.log", "a game (agents/)"), ("left/agents/1/ToviG.log", "a match (left/)"),
                   ("right/summary.json", "a match (right/)"), ("series.json", "a series (series.json)"),
                   ("results.csv", "a series (results.csv)"), ("summary.json", "a game (summary.json)"),
                   ("server-commands.log", "a game (server-commands.log)")]
        for command in ("tovi-team", "tovi-match"):
            for path, held in layouts:
                with self.subTest(command=command, path=path):
                    d = tempfile.mkdtemp(prefix="launcher-unit.")
                    os.makedirs(os.path.dirname(os.path.join(d, path)), exist_ok=True)
                    with open(os.path.join(d, path), "w") as f:
                        f.write("kept\n")
                    done = subprocess.run([os.path.join(lt.ROOT, command), "--bin", lt.BIN, "--practice",
                                           "--port", str(lt.free_port()), "--dir", d], capture_output=True, timeout=30)
                    err = done.stderr.decode("latin-1")
                    self.assertEqual(done.returncode, 2, err)
                    self.assertIn(f"already holds {held}: name a new --dir", err)
                    found = sorted(os.path.relpath(os.path.join(r, f), d) for r, _, fs in os.walk(d) for f in fs)
                    self.assertEqual(found, [path], "nothing written")
                    self.assertEqual(lt.read(os.path.join(d, path)), "kept\n")
                    subprocess.run(["rm", "-rf", d])

    def test_help_says_what_the_launcher_does(self):
        # The silence it waits for, and every server command printed with the four settings of a
        # faster game (without half_time a half at 40 ms lasts 7500 cycles).
        self.assertIn(f"practice server within {game.HEAR_WAIT} s of the last start", texts.TEAM_HELP)
        with open(os.path.join(lt.ROOT, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for where, text in (("help", texts.TEAM_HELP), ("README", readme)):
            commands = re.findall(r"rcssserver((?:[\s`\\]+server::\w+=\w+)+)", text)
            self.assertTrue(commands, where)
            for command in commands:
                for setting in ("simulator_step", "sense_body_step", "send_step", "half_time"):
                    self.assertIn(f"server::{setting}=", command, where)

    def test_help_names_every_option(self):
        for table, text in ((cli.TEAM, texts.TEAM_HELP), (cli.MATCH, texts.MATCH_HELP)):
            for opt in table:
                self.assertIn(f"  {opt} ", text.replace(",", " "))


def write_pair(directory, values):
    formats_weights.write(directory, {"KickNeural1": values[:1350], "KickNeural2": values[1350:]})


def read_pair(directory):
    layers = formats_weights.read(directory)
    return layers["KickNeural1"] + layers["KickNeural2"]


class Weights(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-unit.")

    def tearDown(self):
        lt.subprocess.run(["rm", "-rf", self.dir])

    def put(self, directory, name, text):
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)

    def agent(self, n, values, after, since):
        """Agent n's directory with its pair (a list of 1784 numbers, a text per file, or None for no
        files), saved `after` seconds after since."""
        d = os.path.join(self.dir, "agents", str(n))
        os.makedirs(d, exist_ok=True)
        if isinstance(values, list):
            write_pair(d, values)
        elif values is not None:
            for f, text in zip(weights.NAMES, values):
                self.put(d, f, text)
        for f in weights.NAMES:
            if os.path.exists(os.path.join(d, f)):
                t = since + after * 1_000_000_000
                os.utime(os.path.join(d, f), ns=(t, t))
        return d

    def test_starting_weights_that_are_not_whole_are_named_by_what_is_wrong(self):
        src = os.path.join(self.dir, "src")
        for layer1, says in (("0.000000 \n" * 1351, "KickNeural1 is damaged: 1351 lines, not 1350"),
                             ("0.000000 \n" * 1349, "KickNeural1 is damaged: 1349 lines, not 1350"),
                             ("0.000000 \n" * 9000, "KickNeural1 is damaged: longer than 65536 bytes")):
            with self.subTest(says):
                self.put(src, "KickNeural1", layer1)
                self.put(src, "KickNeural2", "0.000000 \n" * 434)
                said = []
                self.assertEqual(weights.check_start(src, said.append, "--left-weights"),
                                 f"--left-weights: {src}/{says}: the agents would play from zero weights; mend "
                                 f"the pair, or give --damaged-weights-ok to play anyway")
                self.assertEqual(said, [])
                self.assertIsNone(weights.check_start(src, said.append, anyway=True))
                self.assertEqual(said, [f"warning: --weights: {src}/{says}; the agents read what is there "
                                        f"(--damaged-weights-ok)"])
        # Refused before the run directory is made.
        import subprocess
        run = os.path.join(self.dir, "run")
        done = subprocess.run([os.path.join(lt.ROOT, "tovi-match"), "--bin", lt.BIN, "--practice", "--port",
                               str(lt.free_port()), "--right-weights", src, "--dir", run], capture_output=True,
                              timeout=30)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(b"--right-weights: ", done.stderr)
        self.assertFalse(os.path.exists(run))

    def test_what_each_rule_keeps(self):
        size = 1350 + 434
        start = [round(0.001 * i, 6) for i in range(size)]
        since = 1_000_000_000_000
        # agent: (pair, seconds after the start, verdicts)
        agents = {
            1: (start, 5, 0),  # saved the start unchanged
            2: ([v + 0.5 for v in start], 3, 4),
            3: ([v - 0.25 if i % 2 else v + 1.0 for i, v in enumerate(start)], 2, 9),
            4: (("0.000000 \n" * 1350, "0.000000 \n" * 433), 9, 30),  # KickNeural2 a line short
            5: ([9.0] * size, -1, 50),  # saved before this game
            6: (None, 0, 0),  # saved nothing
        }
        left_out = {4: "KickNeural2 is damaged: 433 lines, not 434", 5: "its weights were not saved in this game",
                    6: "KickNeural1 is missing"}
        cases = {
            "mean": ([s + (0.5 + (-0.25 if i % 2 else 1.0)) / 2 for i, s in enumerate(start)], [2, 3], [1]),
            "most": (agents[3][0], [3], []),
            "last": (start, [1], []),
        }
        for rule, (want, contributors, unchanged) in cases.items():
            with self.subTest(rule=rule):
                write_pair(self.dir, start)
                dirs = [(n, self.agent(n, pair, after, since), verdicts) for n, (pair, after, verdicts) in agents.items()]
                kept = weights.keep(rule, self.dir, dirs, since)
                self.assertEqual((kept.contributors, kept.unchanged), (contributors, unchanged), kept.note)
                self.assertEqual(dict(kept.left_out), left_out)
                for n in left_out:
                    self.assertIn(f"agent {n} (", kept.note)
                self.assertTrue(weights.pair_complete(self.dir))
                got = read_pair(self.dir)
                self.assertEqual(len(got), size)
                for i, (g, w) in enumerate(zip(got, want)):
                    self.assertAlmostEqual(g, w, places=6, msg=f"weight {i}")
                self.assertEqual(kept.record()["rule"], rule)
                self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".new")], [])

    def test_mean_without_a_change_or_a_saved_pair_keeps_the_start(self):
        since = 1_000_000_000_000
        start = [0.25] * (1350 + 434)
        write_pair(self.dir, start)
        same = [(2, self.agent(2, start, 1, since), 3)]
        kept = weights.keep("mean", self.dir, same, since)
        self.assertEqual((kept.contributors, kept.unchanged), ([], [2]))
        self.assertIn("no agent changed the starting weights", kept.note)
        kept = weights.keep("last", self.dir, same, since + 10 * 1_000_000_000)
        self.assertEqual(kept.contributors, [])
        self.assertIn("no agent saved complete weights", kept.note)
        self.assertEqual(read_pair(self.dir), start)
        # Without starting files the agents started from zero weights.
        for f in weights.NAMES:
            os.unlink(os.path.join(self.dir, f))
        zero = [(2, self.agent(2, [0.0] * len(start), 1, since), 3)]
        kept = weights.keep("mean", self.dir, zero, since)
        self.assertEqual(kept.unchanged, [2])
        self.assertEqual(read_pair(self.dir), [0.0] * len(start))


FAKE_SERVER = """#!/bin/sh
# As the official server: each run notes its options, and a signal ends it with status 0.
echo "$@" >>"$LOOP_LOG"
sleep 60 &
trap 'kill $!; exit 0' INT TERM
wait
"""


class ServerLoop(unittest.TestCase):
    def test_the_loop_stops_on_ctrl_c_and_on_sigterm(self):
        import signal
        import subprocess
        import time
        # (signal, sent to the whole group as the terminal's Ctrl-C is, or to the loop alone)
        for sig, group in ((signal.SIGINT, True), (signal.SIGTERM, False)):
            with self.subTest(sig=sig.name, group=group), tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "rcssserver"), "w") as f:
                    f.write(FAKE_SERVER)
                os.chmod(os.path.join(d, "rcssserver"), 0o755)
                log = os.path.join(d, "log")
                env = dict(os.environ, LOOP_LOG=log, PATH=d + os.pathsep + os.environ["PATH"])
                p = subprocess.Popen(["sh", os.path.join(lt.ROOT, "scripts", "official-server-loop"),
                                      "server::port=6001"], env=env, start_new_session=True,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    lt.wait_for("the first server", lambda: os.path.exists(log), 10)
                    (os.killpg if group else os.kill)(p.pid, sig)
                    self.assertEqual(p.wait(10), 0)
                finally:
                    if p.poll() is None:
                        os.killpg(p.pid, signal.SIGKILL)
                        p.wait()
                    p.stderr.close()
                time.sleep(1.5)  # a loop that went on would have started the server again
                self.assertEqual(lt.read(log), "server::auto_mode=true server::nr_extra_halfs=0 "
                                               "server::penalty_shoot_outs=false server::port=6001\n")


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

    def test_server_summary(self):
        d = tempfile.mkdtemp(prefix="launcher-unit.")
        try:
            s = server.PracticeServer(d, d, 6000, 2, [])
            self.assertIn("--summary", s.command)
            self.assertIsNone(s.summary())  # a server that wrote none (killed)
            player = {"team": "tovi", "unum": 1, "side": "l", "goalie": True, "kick": 2, "extra_body": 0}
            with open(s.summary_path, "w") as f:
                json.dump({"version": 1, "score": [2, 1], "cycle": 6000, "game_log": "g.rcg", "command_log": None,
                              "players": [player, dict(player, team="x", goalie=False, kick=5)]}, f)
            got = s.summary()
            self.assertEqual((got["score"], got["cycle"], got["command_log"]), ((2, 1), 6000, None))
            self.assertEqual(got["game_log"], os.path.join(d, "g.rcg"))
            self.assertEqual(sorted(got["players"]), [("tovi", 1), ("x", 1)])
            self.assertEqual((got["players"][("x", 1)]["kick"], got["players"][("tovi", 1)]["goalie"]), (5, True))
            with open(s.summary_path, "w") as f:
                f.write('{"version": 1, "score": [2')  # cut off
            self.assertIsNone(s.summary())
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
