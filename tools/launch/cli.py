"""Command lines of tovi-team and tovi-match: options, checks, the programs,
the run directory; then one Game."""
import argparse
import fractions
import ipaddress
import os
import re
import socket
import sys

from formats import rundir, teamname

from . import opponent, texts, weights
from .game import Game, Team
from .server import supports, udp_bound

FAITHFUL_OFFICIAL_SPEED = fractions.Fraction(5, 2)  # the official server keeps its proportions up to here


LEARNERS = ("greedy", "bandit")  # TOVI_LEARNER of the agents; the first is theirs when unset


class Usage(Exception):
    pass


def speed_cycle(text):
    """--speed X: the cycle length in whole milliseconds (100 / X); raises Usage."""
    if not re.fullmatch(r"[0-9]{1,2}(\.[0-9]{1,6})?", text) or not 1 <= fractions.Fraction(text) <= 10:
        raise Usage(f"--speed: '{text}' is not a number from 1 to 10")
    cycle = 100 / fractions.Fraction(text)
    if cycle.denominator != 1:
        raise Usage(f"--speed: {text} would make a cycle of {float(cycle):.4g} ms; the cycle is a whole number "
                    "of milliseconds (100 / X: for instance 1, 1.25, 2, 2.5, 4, 5 or 10)")
    return int(cycle)


# option: (key, takes a value); keys starting with "server:" go to the practice server.
COMMON = {
    "--host": ("host", True), "--port": ("port", True), "--players": ("players", True),
    "--dir": ("dir", True), "--bin": ("bin", True), "--duration": ("duration", True),
    "--practice": ("practice", False), "--start-cycle": ("server:--start-cycle", True),
    "--wait": ("server:--wait", True), "--noise": ("server:--noise", False),
    "--server-arg": ("server:", True), "--listen": ("listen", True), "--watch": ("watch", False),
    "--speed": ("speed", True), weights.ANYWAY: ("damaged_weights_ok", False), "--lockstep": ("lockstep", False),
}
TEAM = dict(COMMON, **{"--weights": ("weights", True), "--team": ("team", True), "--keep": ("keep", True),
                       "--learner": ("learner", True)})
MATCH = dict(COMMON, **{"--left": ("left", True), "--right": ("right", True),
                        "--left-weights": ("left_weights", True), "--right-weights": ("right_weights", True),
                        "--keep": ("keep", True), "--left-keep": ("left_keep", True),
                        "--right-keep": ("right_keep", True), "--learner": ("learner", True),
                        "--left-learner": ("left_learner", True), "--right-learner": ("right_learner", True),
                        "--opponent": ("opponent", True), "--opponent-players": ("opponent_players", True),
                        "--opponent-wait": ("opponent_wait", True)})


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Usage(f"{message} (see --help)")


class _ServerOption(argparse.Action):
    """Collects the options for the practice server in the order given."""

    def __call__(self, parser, namespace, values, option_string=None):
        name = self.const
        got = list(getattr(namespace, self.dest) or [])
        got += [a for a in (name, values if isinstance(values, str) else None) if a]
        setattr(namespace, self.dest, got)


def parse(argv, table, help_text):
    p = _Parser(add_help=False, allow_abbrev=False)
    p.add_argument("-h", "--help", action="store_true")
    for opt, (key, takes) in table.items():
        if key.startswith("server:"):
            p.add_argument(opt, dest="server", action=_ServerOption, const=key[len("server:"):],
                           nargs=None if takes else 0)
        elif takes:
            p.add_argument(opt, dest=key)
        else:
            p.add_argument(opt, dest=key, action="store_true")
    p.set_defaults(host="localhost", port=None, players="10", server=[])
    # A value is taken as it is, also one that starts with '-' (--server-arg --wait, --team -x).
    args, rest = [], list(argv)
    while rest:
        a = rest.pop(0)
        if a in table and table[a][1] and rest:
            a = f"{a}={rest.pop(0)}"
        args.append(a)
    o = vars(p.parse_args(args))
    if o.pop("help"):
        sys.stdout.write(help_text)
        sys.exit(0)
    return o


def free_port(pair=False):
    """A UDP port that no one on this machine has bound, as the system hands one out;
    with `pair` one whose next port is free as well (the lockstep clock's)."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("", 0))
            port = s.getsockname()[1]
        if not pair or (port < 65535 and not udp_bound(port + 1)):
            return port


def check(o, names):
    """Checks the common options in place."""
    if not re.fullmatch(r"[A-Za-z0-9._:-]+", o["host"]):
        raise Usage(f"--host: '{o['host']}' is not a host name or address")
    port = o["port"]
    if port is None:
        # The practice server takes a free port, never the official server's 6000 by chance.
        o["port"] = free_port(o.get("lockstep")) if o.get("practice") else 6000
    elif not re.fullmatch(r"[0-9]{1,5}", port) or not 1 <= int(port) <= 65535:
        raise Usage(f"--port: '{port}' is not a port number (1 to 65535)")
    else:
        o["port"] = int(port)
    if not re.fullmatch(r"[0-9]{1,2}", o["players"]) or int(o["players"]) > 10:
        raise Usage(f"--players: '{o['players']}' is not 0 to 10")
    o["players"] = int(o["players"])
    o["duration_text"] = o.get("duration")
    if o.get("duration") is not None:
        m = re.fullmatch(r"([0-9]{1,7})(\.([0-9]{1,6}))?", o["duration"])
        if not m:
            raise Usage(f"--duration: '{o['duration']}' is not a number of seconds")
        o["duration"] = int(m.group(1)) + int((m.group(3) or "0").ljust(6, "0")) / 1e6
        if o["duration"] <= 0:
            raise Usage("--duration must be more than 0")
    o["speed_text"] = "1" if o.get("speed") is None else o["speed"]
    o["cycle_ms"] = speed_cycle(o["speed_text"])
    if o.get("lockstep") and not o["practice"]:
        raise Usage("--lockstep needs --practice: only the practice server keeps the lockstep clock")
    if o.get("lockstep") and o.get("opponent") is not None:
        raise Usage("--lockstep and --opponent: another team's agents do not wait on the lockstep clock")
    if o.get("lockstep") and o.get("speed") is not None:
        raise Usage("--lockstep plays as fast as the machine allows: leave out --speed")
    if not o["practice"] and (o["server"] or o.get("listen") is not None):
        raise Usage("--start-cycle, --wait, --noise, --server-arg and --listen need --practice")
    if o.get("listen") is not None:
        try:
            ipaddress.ip_address(o["listen"])
        except ValueError:
            raise Usage(f"--listen: '{o['listen']}' is not an address of this machine (for instance 0.0.0.0)")
    for opt in names:
        name = o.get(opt.lstrip("-"))
        if name is not None and teamname.problem(name):
            raise Usage(f"{opt}: not a team name: {teamname.problem(name)} (a team name is {teamname.RULE})")
    for opt in ("--keep", "--left-keep", "--right-keep"):
        rule = o.get(opt.lstrip("-").replace("-", "_"))
        if rule is not None and rule not in weights.RULES:
            raise Usage(f"{opt}: '{rule}' is not a rule ({', '.join(weights.RULES)})")
    for opt in ("--learner", "--left-learner", "--right-learner"):
        learner = o.get(opt.lstrip("-").replace("-", "_"))
        if learner is not None and learner not in LEARNERS:
            raise Usage(f"{opt}: '{learner}' is not a learner ({', '.join(LEARNERS)})")
    for opt in ("--opponent-players", "--opponent-wait"):
        if o.get(opt[2:].replace("-", "_")) is not None and o.get("opponent") is None:
            raise Usage(f"{opt} needs --opponent")
    if o.get("opponent") is not None:
        given = [opt for opt in ("--right", "--right-weights", "--right-keep", "--right-learner")
                 if o.get(opt[2:].replace("-", "_")) is not None]
        if given:
            raise Usage(f"--opponent plays the right side: {', '.join(given)} cannot be given with it")
        n = o.get("opponent_players") or "11"
        if not re.fullmatch(r"[0-9]{1,2}", n) or not 1 <= int(n) <= 11:
            raise Usage(f"--opponent-players: '{n}' is not 1 to 11")
        o["opponent_players"] = int(n)
        wait = o.get("opponent_wait") or str(opponent.JOIN_WAIT)
        if not re.fullmatch(r"[0-9]{1,3}", wait) or not 1 <= int(wait) <= 300:
            raise Usage(f"--opponent-wait: '{wait}' is not 1 to 300 seconds")
        o["opponent_wait"] = int(wait)
        try:
            o["opponent_argv"] = opponent.command(o["opponent"], o["host"], o["port"])
        except opponent.OpponentError as e:
            raise Usage(str(e)) from None
    elif "--left" in names:
        left, right = o.get("left") or "tovi", o.get("right") or "tovi2"
        # The agents read what they see in lower case, so names that differ
        # only in case would make every player a team mate.
        if left.lower() == right.lower():
            raise Usage(f"--left and --right: '{left}' and '{right}' are one name to the agents,"
                        " which tell teams apart regardless of case")


def find_bin(o, here):
    programs = ["Tovig", "Tovi"] + (["practice-server"] if o["practice"] else [])

    def has(d):
        return all(os.path.isfile(os.path.join(d, p)) and os.access(os.path.join(d, p), os.X_OK) for p in programs)

    if o.get("bin") is not None:
        if not has(o["bin"]):
            raise Usage(f"--bin: {o['bin']} lacks one of: {' '.join(programs)}")
        return os.path.realpath(o["bin"])
    # A checkout: its builds; an installation: the programs beside the commands.
    for d in (os.path.join(here, "build", "release"), os.path.join(here, "build", "dev"), here):
        if has(d):
            return os.path.realpath(d)
    raise Usage(f"no build with {' '.join(programs)} in {here}/build/release or build/dev: build first "
                "(cmake --preset release && cmake --build --preset release) or name --bin")


def source_dir(path, opt):
    if path is None:
        return None
    if not os.path.isdir(path) or not os.access(path, os.X_OK):
        raise Usage(f"{opt}: cannot enter that directory")
    return os.path.realpath(path)


def run_dir(given):
    """The run directory: the one named, or a fresh runs/<UTC date-time>."""
    try:
        return rundir.create(given)
    except rundir.RunDirError as e:
        raise Usage(str(e)) from None


def team_dir(path):
    held = rundir.holds_game(path)
    if held:
        raise Usage(f"{path} already holds {held}: name a new --dir")
    return path


def main(command, argv, here):
    """tovi-team (command "team") or tovi-match (command "match")."""
    me = f"tovi-{command}"
    table, help_text = (TEAM, texts.TEAM_HELP) if command == "team" else (MATCH, texts.MATCH_HELP)

    def say(text):
        sys.stdout.buffer.write(f"{me}: {text}\n".encode("latin-1", "replace"))
        sys.stdout.flush()

    try:
        o = parse(argv, table, help_text)
        check(o, ["--team"] if command == "team" else ["--left", "--right"])
        bindir = find_bin(o, here)
        if o["cycle_ms"] != 100 and o["practice"] and not supports(os.path.join(bindir, "practice-server"),
                                                                    "--cycle-ms"):
            raise Usage(f"--speed: the practice server in {bindir} has no --cycle-ms: build it again")
        if not o["practice"] and fractions.Fraction(o["speed_text"]) > FAITHFUL_OFFICIAL_SPEED:
            sys.stderr.write(f"{me}: warning: --speed {o['speed_text']} sets the agents only; the official "
                             f"server keeps the game's proportions only up to --speed 2.5 (--help: "
                             f"'Faster games')\n")
        if o["practice"] and udp_bound(o["port"]):
            raise Usage(f"UDP port {o['port']} is in use already: is a server running? Choose another --port")
        if o.get("lockstep") and udp_bound(o["port"] + 1):
            raise Usage(f"UDP port {o['port'] + 1} (the lockstep clock's, --port + 1) is in use already: choose "
                        "another --port")
        if o.get("lockstep") and not supports(os.path.join(bindir, "practice-server"), "--lockstep"):
            raise Usage(f"--lockstep: the practice server in {bindir} has no --lockstep: build it again")
        if command == "team":
            # Named before a new run directory can move runs/latest.
            sources = {"team": source_dir(o.get("weights"), "--weights")}
        else:
            left, right = o.get("left") or "tovi", o.get("right") or "tovi2"
            sources = {"left": source_dir(o.get("left_weights"), "--left-weights"),
                       "right": source_dir(o.get("right_weights"), "--right-weights")}
        for key, source in sources.items():
            if source is not None:
                opt = "--weights" if key == "team" else f"--{key}-weights"
                problem = weights.check_start(source, say, opt, o.get("damaged_weights_ok"))
                if problem:
                    raise Usage(problem)
        rundir = run_dir(o.get("dir"))
        if command == "team":
            teams = [Team("team", o.get("team"), team_dir(rundir), o["players"], keep=o.get("keep") or "mean",
                          learner=o.get("learner") or LEARNERS[0])]
        else:
            team_dir(rundir)
            teams = []
            sides = (("left", left, "l"), ("right", right, "r"))
            for key, name, side in sides[:1] if o.get("opponent") is not None else sides:
                d = os.path.join(rundir, key)
                try:
                    os.makedirs(d, exist_ok=True)
                except OSError:
                    raise Usage(f"cannot create {d}")
                rule = o.get(f"{key}_keep") or o.get("keep") or "mean"
                learner = o.get(f"{key}_learner") or o.get("learner") or LEARNERS[0]
                teams.append(Team(key, name, team_dir(d), o["players"], side, keep=rule, learner=learner))
        for team in teams:
            if sources[team.key] is not None:
                problem = weights.copy_start(sources[team.key], team.dir)
                if problem:
                    raise Usage(problem)
    except Usage as e:
        sys.stderr.buffer.write(f"{me}: {e}\n".encode("latin-1", "replace"))
        return 2
    game = Game(me, o["host"], o["port"], bindir, rundir, teams, practice=o["practice"],
                server_args=o["server"], listen=o.get("listen"), duration=o.get("duration"), here=here,
                watch=o.get("watch", False))
    game.duration_text = o["duration_text"]
    game.speed_text, game.cycle_ms = o["speed_text"], o["cycle_ms"]
    game.lockstep = bool(o.get("lockstep"))
    if o.get("opponent") is not None:
        game.opponent = opponent.Opponent(o["opponent"], o["opponent_players"], o["host"], o["port"], rundir,
                                          o["opponent_wait"])
    return game.run()

