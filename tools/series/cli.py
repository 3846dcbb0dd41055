"""tovi-series: series of games in a row, each from the weights the one before kept; the learning curve."""
import argparse
import datetime
import fractions
import os
import shutil
import sys

import commands
from formats import teamname
from formats.runrecord import GAME_LENGTH
from formats.weights import problem as weights_problem
from launch.cli import FAITHFUL_OFFICIAL_SPEED, LEARNERS, Usage, speed_cycle
from launch.server import free_ports
from launch.weights import RULES as KEEP_RULES

from . import gather, jobs, report, runner
from .results import COLUMN_HELP, DamagedFile, SeriesError, read_meta, read_rows, write_meta
from .runner import ME, PORTS_PER_BLOCK

ROOT = commands.BIN  # where the tovi-* commands are

DESCRIPTION = """\
Plays --games N games in a row in one series directory, each game starting
from the weights the game before kept, through the team launcher tovi-team
(one game = one run of tovi-team, in games/NNN/ of the series). After every
game it writes a row to results.csv and remakes learning.png and report.html:
the share of kicks the agents judged good, per game, with its 95 % Wilson
interval and a moving average, beside the same for a team that does not
learn (baseline series: every game starts from zero weights), and the goal
difference per game.

By default one learning series and one baseline series run side by side on
the practice server of this machine (--parallel and --baseline change that);
with --host/--port, one series on an official server that runs with
server::auto_mode (it starts the game when the team has connected), and
server::nr_extra_halfs=0 server::penalty_shoot_outs=false (no extra time
after a draw). Such a server plays one game and exits, so it is run in a
loop that starts it again (scripts/official-server-loop does both; Ctrl-C
stops it). A game the team joined after the kick-off is marked late and
played again (--count-late counts it); the score is what the agents heard
the referee call. Between two runs it refuses players
(in its game-over wait) or does not answer: each game's launcher starts the
goalie again every 2 s for up to a minute, and a game refused that long
fails with the server's refusal named.
"""

EPILOG = f"""\
The series directory (--dir) holds:
  series.json      what it is (layout tovi-series, version 1) and the options
  results.csv      every game of every series, one row each (below)
  learning.png     the learning curve; report.html: the same page with the
                   figures and a table (self-contained: opens from the file)
  learn-1/, ..., frozen-1/, ...   one directory per series (learn-RULE-1,
                   ... with several --keep rules, learn-bandit-1, ...,
                   frozen-bandit-1, ... with several --learner): its own
                   series.json and results.csv, start-weights/ (the weights
                   of its first game), games/NNN/ (tovi-team's run directory
                   of game NNN: the weights it kept, the agents' logs, the
                   server's output, game log and game.html, launcher.out:
                   what tovi-team printed; some 5 MB a game of 1000 cycles,
                   half of it the game log: --server-arg --no-logs saves it)

The columns of results.csv:
{COLUMN_HELP}

The verdict at the top of report.html comes from the spread between series:
each learning series gives its change from its first --window games to its
last (pooled good share), and the interval is Student's t over the series;
against the baseline, Welch's interval over the series of both, for the
change and for the share of the last games. A game's Wilson interval is drawn
as a picture of its noise, not judged on. Where no effect shows, the report
gives the smallest effect the run would show 4 times in 5.

The moving average pools the verdicts of the last {report.WINDOW} games (--window): a game
of 1000 cycles brings some 20 to 40 verdicts, so one game's Wilson interval
is some +-15 points wide; five games pool 100 to 200 (about +-7 points), and
30 games still give six windows that do not overlap.

Interruption: Ctrl-C or SIGTERM ends every game still running in order (the
launcher types "quit" into its agents, which save their weights; then the
server stops); every complete game stays in results.csv; a game cut short
is marked "cut" and not counted. --resume --dir DIR goes on from the last
complete game of each series (and --games N may ask for more games); it
takes --games, --window, --speed, --port-base, --port-block and --bin anew, and
refuses any other option that differs from what the series was made with.
A damaged results.csv (or one missing) is named with its line before
anything is rewritten, and the exit status is 1.

Ports: series i (0, 1, ... over the learning, then the baseline series)
uses the block of {PORTS_PER_BLOCK} UDP ports from --port-base + {PORTS_PER_BLOCK} * i (+ 100 * --port-block);
a port in use is skipped within the block; the series stops when the whole
block is in use.

Several machines: --jobs N series, one a job, each a tovi-series of its own
in --dir OUT/job-K (default out/), the rows of all gathered into OUT at the end.
  ./tovi-series --sshloginfile hosts --jobs 8 --return --games 30 --cycles 1000 --noise
      GNU parallel over ssh: job slot {{%}} as the port block, lines tagged with
      the job, OUT/jobs.log; the commands, tools/ and the programs staged where
      a host lacks them; with --return each job comes back by way of
      OUT/.returned/ and replaces OUT/job-K only when it goes on from it
  ./tovi-series --slurm --jobs 8 --slurm-args '--time=2:00:00' --games 30 ...
      a job array (task K: OUT/job-K, port block K, output OUT/slurm/job-K.out)
      and a job that gathers when the array has ended; --dry-run prints them
A job started again on its directory goes on from its last complete game
(the same command is the resume); another series there is refused.
OUT/jobs.json lists the jobs: ./tovi-series --gather OUT names those missing
("6 of 8 series, missing: job-2, job-6", exit 1), and refuses to mix series
of other options (--cycles, --players, ...) unless --mixed.
docs/learning.md, "Several machines": what each host needs, each fault.

Examples:
  ./tovi-series --games 10 --cycles 200 --noise --speed 2.5 --parallel 2 --baseline 2
                                          a first verdict in about two minutes (a verdict
                                          needs 2 windows of games and 2 series an arm)
  ./tovi-series --games 30 --cycles 1000 --noise --parallel 8 --baseline 4
(--noise: without it the practice server draws the same noise in every game
and plays the same game again from the same weights, so the baseline's games
are all one.)
  ./tovi-series --games 30 --cycles 1000 --noise --speed 10 --keep mean,last \\
      --parallel 4 --baseline 4 --window 10     two rules and the baseline side by side
  ./tovi-series --resume --dir series/latest
  ./tovi-series --host 10.0.0.5 --port 6000 --games 10 --baseline 0
"""


def parse(argv):
    p = argparse.ArgumentParser(prog=ME, description=DESCRIPTION, epilog=EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    a = p.add_argument
    a("--games", type=int, metavar="N", help="games per series (default 10)")
    a("--cycles", type=int, metavar="C", help="play the last C cycles of each game (the practice server "
      "starts its clock at 6000-C); full games of 6000 cycles without it")
    a("--dir", metavar="DIR", help="the series directory (default: a fresh series/<UTC date-time>, "
      "with series/latest a link to the newest)")
    a("--resume", action="store_true", help="go on with the series in --dir from its last complete game")
    a("--parallel", type=int, metavar="K", help="learning series side by side (default 1)")
    a("--baseline", type=int, metavar="B", help="baseline series beside them, every game from zero "
      "weights (default 1 on the practice server, 0 on an official one)")
    a("--keep", metavar="RULE[,RULE...]", help="what a learning team keeps of its agents' weights after "
      "each game (tovi-team --keep): mean (the default), most or last; several rules, separated by "
      "commas, play --parallel series of each side by side")
    a("--learner", metavar="L[,L...]", help="how the agents learn from their verdicts (tovi-team --learner): "
      "greedy (the default) or bandit; both, separated by commas, play --parallel series and --baseline "
      "baselines of each side by side")
    a("--weights", metavar="DIR", help="the learning series' first game starts from KickNeural1 and "
      "KickNeural2 of DIR (default: zero weights)")
    a("--window", type=int, metavar="W", help=f"games in the moving average (default {report.WINDOW})")
    a("--host", help="an official server's host: play there instead of on the practice server")
    a("--port", type=int, help="the official server's port (default 6000)")
    a("--port-base", type=int, metavar="P", help="first UDP port of the practice servers (default: free "
      "ports from 20000 up, chosen at the start and kept on --resume)")
    a("--port-block", type=int, metavar="S", help="port block of this run: ports from --port-base + 100 * S "
      "(for GNU parallel: {%%})")
    a("--players", type=int, metavar="N", help="field players per team, 0 to 10 (default 10)")
    a("--team", metavar="NAME", help="the own team's name (tovi-team --team; default tovi)")
    a("--listen", metavar="ADDR", help="practice server: the address it listens on (tovi-team --listen)")
    a("--bin", metavar="DIR", help="where Tovi, Tovig and practice-server are (tovi-team's default)")
    a("--speed", metavar="X", help="play X times faster than real time, 1 to 10 (tovi-team --speed; "
      "default 1): 10 plays a game of 1000 cycles in some 10 s")
    a("--lockstep", action="store_true", help="practice server: play on its lockstep clock (tovi-team --lockstep), "
      "as fast as the machine allows, the same game for the same seed; not with --speed")
    a("--wait", type=int, metavar="S", help="practice server: kick off after S seconds even when players are missing")
    a("--noise", action="store_true", help="practice server: a random seed for the noise of each game")
    a("--count-late", action="store_true", help="with --host: count a game the team joined after the kick-off "
      "(with the cycles it played) instead of marking it late and playing it again")
    a("--server-arg", action="append", metavar="ARG", help="one more option for the practice server")
    a("--match", action="store_true", help="play against a second team that learns too, through tovi-match: "
      "the own team on the left as tovi, the opponent on the right as tovi2, from zero weights")
    a("--frozen-opponent", action="store_true", help="with --match: the opponent starts every game from "
      "the same weights")
    a("--opponent", metavar="CMD", help="with --match: another team as the opponent, started by CMD with {host} "
      "and {port} filled in (tovi-match --opponent); it plays the right side and keeps nothing of ours")
    a("--opponent-players", type=int, metavar="N", help="with --opponent: the players CMD starts (default 11)")
    a("--swap-sides", action="store_true", help="with --match: the own team plays on the right, the "
      "opponent on the left")
    a("--gather", metavar="DIR", help="gather the rows of the series directories below DIR (GNU parallel's "
      "jobs) into DIR/results.csv and make one report there")
    a("--mixed", action="store_true", help="with --gather: gather series made with other options too (other "
      "--cycles, --players, ...) into one report")
    a("--report", metavar="DIR", help="make the report of a series directory again, and nothing else")
    a("--sshloginfile", metavar="FILE", help="play --jobs N series, one a job, on the hosts of FILE through GNU "
      "parallel over ssh (a line a host: K/LOGIN runs K jobs at once there, ':' is this machine); each job's "
      "series in --dir OUT/job-K, all gathered into OUT at the end")
    a("--slurm", action="store_true", help="play --jobs N series as a Slurm job array, one series a task, and "
      "a job that gathers them into --dir OUT when the array has ended (sbatch: this returns when submitted)")
    a("--jobs", type=int, metavar="N", help="with --sshloginfile or --slurm: how many series (jobs)")
    a("--ssh", metavar="CMD", help="with --sshloginfile: the ssh command (GNU parallel --ssh), e.g. 'ssh -F CONFIG'")
    a("--return", dest="return_", action="store_true", help="with --sshloginfile: bring each job's directory "
      "back from a host without this file system; it replaces the one here only when it goes on from it")
    a("--cleanup", action="store_true", help="with --return: remove the jobs' copies on the hosts that do not "
      "share this file system, once what came back is checked")
    a("--slurm-args", metavar="ARGS", help="with --slurm: options for sbatch (partition, time, account), "
      "e.g. '--partition=short --time=2:00:00'")
    a("--dry-run", action="store_true", help="with --slurm: print the batch scripts and the sbatch commands, "
      "submit nothing")
    a("--copy-to", metavar="DIR", help=argparse.SUPPRESS)  # a job's copy for --return
    a("--quiet", action="store_true", help="only a line per game and the errors")
    a("--watch", action="store_true", help="watch the games of the first series live in the browser, one "
      "after the other (tovi-view --live on its port; the address is printed first)")
    # The server's and sbatch's options begin with "--": --server-arg --no-logs, --slurm-args --time=1:00:00.
    joined, i = [], 0
    while i < len(argv):
        if argv[i] in ("--server-arg", "--slurm-args") and i + 1 < len(argv):
            joined.append(argv[i] + "=" + argv[i + 1])
            i += 2
        else:
            joined.append(argv[i])
            i += 1
    return p.parse_args(joined)


def die(error):
    """The error named; status 1 for a damaged file of a series, 2 for a command line that cannot be."""
    print(f"{ME}: {error}", file=sys.stderr)
    return 1 if isinstance(error, DamagedFile) else 2


def window(value):
    if value is not None and value < 1:
        raise SeriesError(f"--window must be 1 or more, not {value}")
    return value


def resume_options(args, opts):
    """The stored options of a group with what the command line may change on --resume: the games,
    the moving average, the ports and the programs (the speed is taken before). Another option that
    differs is a SeriesError."""
    cycles = GAME_LENGTH - opts["start_cycle"] if opts.get("start_cycle") else None
    fixed = [("--players", args.players, opts.get("players")), ("--team", args.team, opts.get("team")),
             ("--parallel", args.parallel, opts.get("parallel")), ("--baseline", args.baseline, opts.get("baseline")),
             ("--keep", args.keep, ",".join(opts.get("keep", []))),
             ("--learner", args.learner, ",".join(opts.get("learners", ["greedy"]))),
             ("--swap-sides", args.swap_sides or None, opts.get("own_side") == "r" or None),
             ("--opponent", args.opponent, opts.get("opponent")),
             ("--opponent-players", args.opponent_players, opts.get("opponent_players") if opts.get("opponent") else None), ("--cycles", args.cycles, cycles),
             ("--host", args.host, None if opts.get("practice", True) else opts.get("host")),
             ("--port", args.port, None if opts.get("practice", True) else opts.get("port")),
             ("--wait", args.wait, opts.get("wait")), ("--listen", args.listen, opts.get("listen")),
             ("--noise", args.noise or None, opts.get("noise") or None),
             ("--match", args.match or None, opts.get("match") or None),
             ("--frozen-opponent", args.frozen_opponent or None, opts.get("frozen_opponent") or None),
             ("--count-late", args.count_late or None, opts.get("count_late") or None),
             ("--server-arg", args.server_arg, opts.get("server_args") or None), ("--weights", args.weights, None)]
    for name, given, stored in fixed:
        if given is not None and given != stored:
            was = "not given" if stored is None else f"{stored}" if not isinstance(stored, list) else " ".join(stored)
            raise SeriesError(f"--resume goes on as the series was made ({name}: {was}); {name} cannot change")
    if args.games is not None:
        if args.games < 1:
            raise SeriesError("--games must be 1 or more")
        opts["games"] = args.games
    if window(args.window):
        opts["window"] = args.window
    if args.bin:
        if not os.path.isdir(args.bin):
            raise SeriesError(f"--bin: {args.bin} is not a directory")
        opts["bin"] = os.path.abspath(args.bin)
    if args.port_base is not None or args.port_block is not None:
        if not opts.get("practice", True):
            raise SeriesError("--port-base and --port-block are for the practice server")
        base = opts["port_base"] if args.port_base is None else args.port_base
        block = opts.get("port_block", 0) if args.port_block is None else args.port_block
        last = base + 100 * block + PORTS_PER_BLOCK * (opts["parallel"] + opts["baseline"]) - 1
        if not (1024 <= base and last <= 65535):
            raise SeriesError(f"the ports {base + 100 * block} to {last} are not all within 1024 to 65535")
        opts["port_base"], opts["port_block"] = base, block
    return opts


def fresh_dir():
    os.makedirs("series", exist_ok=True)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d-%H%M%S")
    d, k = os.path.join("series", stamp), 1
    while True:
        try:
            os.mkdir(d)
            break
        except FileExistsError:
            k += 1
            d = os.path.join("series", f"{stamp}-{k}")
    try:
        tmp = os.path.join("series", ".latest.new")
        if os.path.lexists(tmp):
            os.remove(tmp)
        os.symlink(os.path.basename(d), tmp)
        os.replace(tmp, os.path.join("series", "latest"))
    except OSError:
        pass
    return d


def checked_speed(speed, practice):
    """--speed as tovi-team takes it; raises SeriesError."""
    try:
        speed_cycle(speed)
    except Usage as e:
        raise SeriesError(str(e)) from None
    if not practice and fractions.Fraction(speed) > FAITHFUL_OFFICIAL_SPEED:
        print(f"{ME}: warning: --speed {speed} sets the agents only; the official server keeps the game's "
              f"proportions only up to --speed 2.5 (tovi-team --help: 'Faster games')", file=sys.stderr)
    return speed


def options(args):
    """The stored options of a new group from the command line; raises SeriesError."""
    official = args.host is not None
    games = 10 if args.games is None else args.games
    if games < 1:
        raise SeriesError("--games must be 1 or more")
    if args.cycles is not None and not 1 <= args.cycles <= GAME_LENGTH:
        raise SeriesError(f"--cycles must be 1 to {GAME_LENGTH}")
    if official and (args.cycles or args.wait is not None or args.noise or args.server_arg or args.port_base
                     or args.listen):
        raise SeriesError("--cycles, --wait, --noise, --server-arg, --listen and --port-base are for the "
                          "practice server: an official server plays whole games on its own port")
    if args.team is not None and (args.team == "tovi2" and args.match or
                                  not teamname.valid(args.team)):
        raise SeriesError(f"--team: {teamname.RULE} (and not tovi2, the opponent's, with --match)")
    if not official and args.port is not None:
        raise SeriesError("--port names an official server's port (with --host); the practice servers "
                          "take theirs from --port-base")
    if args.frozen_opponent and not args.match:
        raise SeriesError("--frozen-opponent needs --match")
    if args.match and not os.path.exists(os.path.join(ROOT, "tovi-match")):
        raise SeriesError(f"--match needs tovi-match, the two-team launcher, beside {ME} in {ROOT}")
    speed = checked_speed("1" if args.speed is None else args.speed, not official)
    if args.lockstep and official:
        raise SeriesError("--lockstep needs the practice server: only it keeps the lockstep clock")
    if args.lockstep and args.opponent is not None:
        raise SeriesError("--lockstep and --opponent: another team's agents do not wait on the lockstep clock")
    if args.lockstep and args.speed is not None:
        raise SeriesError("--lockstep plays as fast as the machine allows: leave out --speed")
    k = 1 if args.parallel is None else args.parallel
    b = (0 if official else 1) if args.baseline is None else args.baseline
    if k < 0 or b < 0 or k + b < 1:
        raise SeriesError("--parallel and --baseline: at least one series")
    if official and k + b > 1:
        raise SeriesError("an official server plays one series at a time: one tovi-series per server")
    players = 10 if args.players is None else args.players
    if not 0 <= players <= 10:
        raise SeriesError("--players must be 0 to 10")
    keep = (args.keep or "mean").split(",")
    if not keep or any(r not in KEEP_RULES for r in keep) or len(set(keep)) != len(keep):
        raise SeriesError(f"--keep: '{args.keep}' is not one or more of {', '.join(KEEP_RULES)}, separated by commas")
    if official and len(keep) > 1:
        raise SeriesError("an official server plays one series at a time: one --keep rule")
    learners = (LEARNERS[0] if args.learner is None else args.learner).split(",")
    if any(x not in LEARNERS for x in learners) or len(set(learners)) != len(learners):
        raise SeriesError(f"--learner: '{args.learner}' is not one or more of {', '.join(LEARNERS)}, separated "
                          f"by commas")
    if official and len(learners) > 1:
        raise SeriesError("an official server plays one series at a time: one --learner")
    if args.swap_sides and not args.match:
        raise SeriesError("--swap-sides needs --match")
    if (args.opponent is not None or args.opponent_players is not None) and not args.match:
        raise SeriesError("--opponent and --opponent-players need --match")
    if args.opponent is not None and (args.frozen_opponent or args.swap_sides):
        raise SeriesError("--opponent plays the right side as it is: not with --frozen-opponent or --swap-sides")
    if args.opponent is not None and not 1 <= (args.opponent_players or 11) <= 11:
        raise SeriesError("--opponent-players must be 1 to 11")
    series = (k * len(keep) + b) * len(learners)
    block = args.port_block or 0
    port_base = args.port_base
    if port_base is None:  # free ports, as tovi-team --practice takes, never the official server's 6000
        first = free_ports(PORTS_PER_BLOCK * series)
        if first is None:
            raise SeriesError("no free UDP ports for the practice servers: name --port-base")
        port_base = first - 100 * block
    if args.port_block is not None and series > 100 // PORTS_PER_BLOCK:
        raise SeriesError(f"with --port-block at most {100 // PORTS_PER_BLOCK} series a run")
    last = port_base + 100 * block + PORTS_PER_BLOCK * series - 1
    if not official and not (1024 <= port_base and last <= 65535):
        raise SeriesError(f"the ports {port_base + 100 * block} to {last} are not all within 1024 to 65535")
    if args.bin and not os.path.isdir(args.bin):
        raise SeriesError(f"--bin: {args.bin} is not a directory")
    if args.weights and weights_problem(args.weights):
        raise SeriesError(f"--weights: {weights_problem(args.weights)}")
    return {"games": games, "parallel": k, "baseline": b, "practice": not official,
            "host": args.host or "localhost", "port": args.port or 6000, "port_base": port_base,
            "port_block": block, "players": players, "start_cycle": GAME_LENGTH - args.cycles if args.cycles else 0,
            "bin": os.path.abspath(args.bin) if args.bin else None, "wait": args.wait, "noise": args.noise,
            "server_args": args.server_arg or [], "window": window(args.window) or report.WINDOW,
            "match": args.match, "frozen_opponent": args.frozen_opponent, "team": args.team or "tovi",
            "listen": args.listen, "keep": keep, "speed": speed, "lockstep": args.lockstep, "learners": learners,
            "own_side": "r" if args.swap_sides else "l", "opponent": args.opponent,
            "opponent_players": args.opponent_players or 11, "count_late": args.count_late}


def main(argv):
    args = parse(argv)
    def say(text, always=False):
        if always or not args.quiet:
            print(f"{ME}: {text}", flush=True)

    try:
        if args.gather:
            names, missing = gather.gather(args.gather, args.mixed)
            print(f"{ME}: {len(names)} series gathered into {os.path.join(args.gather, 'results.csv')}; "
                  f"report: {os.path.join(args.gather, 'report.html')}")
            if missing:
                print(f"{ME}: {missing}", file=sys.stderr)
                return 1
            return 0
        if args.report:
            meta = read_meta(args.report, "group")
            runner.remake(args.report, meta["members"], window(args.window) or meta["options"].get("window", report.WINDOW))
            print(f"{ME}: {os.path.join(args.report, 'report.html')}")
            return 0
        if args.sshloginfile or args.slurm:
            return run_jobs(args, argv, say)
        status = run(args, say)
        if args.copy_to and args.dir:
            copy = os.path.abspath(args.copy_to)
            if os.path.exists(copy):
                shutil.rmtree(copy)
            shutil.copytree(args.dir, copy, symlinks=True, ignore=shutil.ignore_patterns("series.lock"))
        return status
    except SeriesError as e:
        return die(e)


def run_jobs(args, argv, say):
    """The series as jobs of GNU parallel over ssh or of a Slurm array: one series a job by default."""
    jobs.check(args)
    argv = list(argv)
    if args.parallel is None:
        args.parallel, argv = 1, argv + ["--parallel", "1"]
    if args.baseline is None:
        args.baseline, argv = 0, argv + ["--baseline", "0"]
    opts = options(args)
    last = opts["port_base"] + 100 * args.jobs + PORTS_PER_BLOCK * (args.parallel + args.baseline) - 1
    if opts["practice"] and last > 65535:
        raise SeriesError(f"--jobs {args.jobs}: job K plays on the ports from --port-base + 100 * K, which end at "
                          f"{last}, above 65535: a smaller --port-base")
    return (jobs.run_slurm if args.slurm else jobs.run_ssh)(args, argv, opts, ROOT, say)


def same_series(group, opts, start_weights):
    """True when the group in a directory is the series these options make (then the command goes on
    with it); SeriesError naming what differs when it is another."""
    meta = read_meta(group, "group")
    if meta.get("gathered"):
        raise SeriesError(f"{group} holds series gathered from other runs: name a new --dir")
    there = dict(runner.OLD_DEFAULTS, **meta["options"])
    diff = runner.differences(there, opts)
    if not diff:
        first = [m[0] for m in runner.members(there) if m[1] == "learning"][:1]
        if first:
            stored = read_meta(os.path.join(group, first[0]), "series").get("start_weights")
            if stored != runner.start_sha(start_weights):
                diff = [("--weights", "other start weights (SHA-256 " + str(stored) + ")",
                         start_weights or "zero weights")]
    if diff:
        said = "; ".join(f"{flag} {x} there, {y} here" for flag, x, y in diff)
        raise SeriesError(f"{group} holds another series ({said}): name a new --dir, or --resume it as it was made")
    return True


def run(args, say):
    if args.resume:
        if not args.dir:
            raise SeriesError("--resume needs --dir")
        group = args.dir
        meta = read_meta(group, "group")
        lock = runner.hold(group)
        if meta.get("gathered"):
            raise SeriesError(f"{group} was gathered from other runs: resume each of them")
        # A group made before --keep kept the pair of the agent that saved last.
        opts = dict(runner.OLD_DEFAULTS, **meta["options"])
        if args.speed is not None:
            # The game is the same at every speed, so a series may go on at another.
            opts["speed"] = checked_speed(args.speed, opts["practice"])
        ports = opts.get("port_base"), opts.get("port_block", 0)
        opts = resume_options(args, opts)
        if (opts.get("port_base"), opts.get("port_block", 0)) != ports:
            say(f"the practice servers take ports from {opts['port_base'] + 100 * opts['port_block']} on now")
        # Every member read whole before anything is written or played again.
        for name, *_ in runner.members(opts):
            d = os.path.join(group, name)
            read_meta(d, "series")
            if not os.path.isfile(os.path.join(d, "results.csv")):
                raise DamagedFile(f"{os.path.join(d, 'results.csv')} is missing: resuming would play the "
                                  f"games of {name} again over their directories")
            read_rows(os.path.join(d, "results.csv"))
        write_meta(group, dict(meta, options=opts))
    else:
        opts = options(args)
        if args.dir:
            group = args.dir
            if os.path.isfile(os.path.join(group, "series.json")) and same_series(group, opts, args.weights):
                # The same command again (a job started again): it goes on where the series is.
                args.resume, args.weights = True, None
                return run(args, say)
            if os.path.exists(group) and (not os.path.isdir(group) or os.listdir(group)):
                raise SeriesError(f"{group} is not an empty directory: name a new --dir, or --resume "
                                  f"a series there")
            os.makedirs(group, exist_ok=True)
        else:
            group = fresh_dir()
        lock = runner.hold(group)
    opts["root"] = ROOT
    return runner.run(os.path.abspath(group), opts, lock, resume=args.resume,
                      weights=os.path.abspath(args.weights) if args.weights else None, watch=args.watch, say=say)
