"""The help texts of tovi-team and tovi-match."""

# The options for the practice server, the same in both (with --speed).
SERVER_OPTIONS = """\
  --speed X          play X times faster than real time, 1 to 10 (default 1):
                     cycles of 100/X ms, a whole number of milliseconds (1,
                     1.25, 2, 2.5, 4, 5, 10); the agents get TOVI_CYCLE_MS and,
                     with --practice, the practice server --cycle-ms. Without
                     --practice it sets the agents only: see "Faster games"
  --lockstep         with --practice: play on the practice server's virtual
                     clock, as fast as the machine allows; the same seed and
                     weights give the same game, file for file (see
                     docs/practice-server.md, "Lockstep"); not with --speed
  --start-cycle N    with --practice: the game clock starts at cycle N
  --wait S           with --practice: kick off after S seconds even when
                     players are missing
  --noise            with --practice: a random seed for the game's noise (of
                     movement, turns, kicks and what the players see); without
                     it every game draws the same noise from a fixed seed
  --server-arg ARG   with --practice: one more option for the practice
                     server, as it is (may be given several times)
  --listen ADDR      with --practice: the address the practice server listens
                     on (its default is the loopback interface; 0.0.0.0 for all)
  --watch            watch the game live in the browser: starts tovi-view
                     --live beside the game and prints its address first
                     (http://127.0.0.1:N/, this machine only); the view stays
                     up 5 minutes after the game, then links the game's page
                     game.html; its output is in live-view.out
"""

# How the game keeps its proportions at a faster clock, the same in both.
FASTER = """\
Faster games: --speed X shortens every wait that belongs to the game's clock
(the agents' send slots and pauses, the practice server's steps, sees and
frames) by X; the rules counted in cycles stay in cycles, and the game is
the same game. Progress lines, --duration, --wait and the launcher's time-outs
stay in seconds of wall time; the summary records the speed. The official
server (version 19 as measured) polls every 10 ms and sends a see at the
earliest every fourth visual poll, so its proportions hold only where every
step is a multiple of 10 ms and the see step at least 40 ms: --speed 2.5 is
the fastest faithful setting, with the server started as
  rcssserver server::simulator_step=40 server::sense_body_step=40 \\
             server::send_step=60 server::half_time=120
(bodies every 40 ms, sees every 61 ms, halves of 3000 cycles: the server
counts server::half_time in seconds). Faster settings break the game's
proportions there (25/25/40 gives sees every 41 to 51 ms, 10/10/15 sees
every 4 cycles instead of 1.5), so a faster --speed without --practice draws a
warning, and so does a server whose cycles turn out (in the intervals of its
body messages) more than 20 % off the chosen speed's. The official server
counts server::half_time in seconds (300: 3000 steps of 100 ms): without
half_time=120 at 40 ms steps a half lasts 7500 cycles and the agents end at
6000 in the middle of it. After a draw it plays extra time and penalties
unless started with server::nr_extra_halfs=0 server::penalty_shoot_outs=false
(scripts/official-server-loop does so); the launcher ends the game at cycle
6000 whatever the server plays next, and counts a game the server ends with
time over, whatever its length, as whole.
"""

TEAM_HELP = """\
Usage: tovi-team [options]

Starts a team of tovi agents against a soccer server (protocol 6.02): the
goalie Tovig first, then the field players Tovi, each 0.2 s after the one
before (0.2 / X s at --speed X, at least 0.05 s), so that the server gives
them the uniform numbers 1, 2, 3, ... in that order. It shows the progress of the game on one line, ends every agent
with the console command "quit" when the game is over or stopped, and sums
the game up.

Options:
  --host HOST        the server's host (default localhost)
  --port N           the server's port (default 6000; with --practice a free
                     port, which the launcher prints)
  --players N        number of field players, 0 to 10 (default 10)
  --dir DIR          the team's working directory (default: a fresh directory
                     runs/<UTC date-time> below the current directory, with
                     runs/latest a link to the newest; an existing directory
                     may be named if it holds no game of any kind yet (no
                     agents/, left/, right/, summary, server output or
                     series), and weight files in it are then the starting
                     weights)
  --weights DIR      copy the starting weights KickNeural1 and KickNeural2
                     from DIR into the team's directory first; a team learns
                     on from game to game with --weights runs/latest
  --damaged-weights-ok  play even from a pair that is not whole (the agents
                     then start from zero weights); without it such a pair
                     is refused before the game, exit status 2
  --bin DIR          where Tovi, Tovig (and practice-server) are (default:
                     build/release, else build/dev, of this repository;
                     installed: beside this command)
  --duration S       type "quit" into every agent after S seconds (whole or
                     decimal); without it the game runs to its end
  --practice         start the practice server on this machine and port
                     first (waiting for all 1 + N players, logging every
                     command it receives), and stop it at the end
""" + SERVER_OPTIONS + """  --team NAME        the team's name, given to the agents as TOVI_TEAM (1 to
                     15 letters, digits, '-' and '_'; the agents' default is
                     "tovi")
  --keep RULE        what the team keeps of its agents' weights after the
                     game (see below): mean (the default), most or last
  --learner L        how the agents learn from their verdicts, given to them
                     as TOVI_LEARNER: greedy (the default: the largest output
                     kicks, a verdict trains every output) or bandit (one kick
                     in ten drawn among all 14, TOVI_EPSILON; a verdict trains
                     the judged kick's output alone, rate TOVI_RATE 0.3; a
                     goal judges the kick before it; TOVI_SEED fixes the draws)
  -h, --help         this text

The game ends when every agent has ended by itself (the agents end at cycle
6000 and save their weights), when the practice server exits, when the
referee calls time over before that (a shorter game: 2 s later), when a
server the launcher did not start has been silent for 12 s (it has ended or
gone), when the duration is over, or on Ctrl-C, SIGTERM or SIGHUP. Then every agent still
running gets "quit" on its standard input (a FIFO the launcher holds open),
saves its weights and exits; an agent that has not ended 15 s later is
terminated (SIGTERM, SIGKILL 5 s after; a second Ctrl-C starts that at once)
without saving, and counts as failed. The launcher prints each agent's exit
status and exits with 1 if any agent failed (or did not start, or the
practice server failed, or no agent heard from a server that is not the
practice server within 5 s of the last start, or it fell silent), else 0. The agents
do not see the terminal's Ctrl-C themselves: they run in sessions of their
own, so only the launcher ends them, and always with "quit".

Progress: the latest cycle of the agents' progress lines ("... still working
turn N", every 100 cycles), with --practice the score and play mode from the
server's status lines, and how many agents are running; refreshed in place on
a terminal, one plain line per change otherwise.

The team's directory (the run directory) holds:
  KickNeural1, KickNeural2   the team's weights: read by every agent at its
                     start, and at the end replaced by what --keep makes of
                     the agents' saved weights (see below)
  agents/N/          the working directory of the N-th agent started
                     (1 the goalie, 2 to 11 the field players):
    ToviG.log or Tovi.log  its log (missed send slots, kick verdicts)
    stdout.gz        its standard output, compressed with gzip -1 as it is
                     written (the goalie echoes every input, some hundred MB
                     a game before compression): zcat agents/1/stdout.gz
    stderr           its standard error
    progress         its progress lines
    KickNeural1, KickNeural2  its own copy of the weights, as it saved them
  server.out, server.err, server-commands.log   with --practice: the practice
                     server's output and its log of every command received;
                     server-summary.json, its closing summary for programs
  game log and command log   with --practice: the practice server's record
                     of the game (when it writes them; their paths are in the
                     summary), and game.html, the page of the game made by
                     tovi-view where it exists (its path is printed at the end)
  summary.txt        the summary printed at the end
  summary.json       the same for programs (version, complete, cycles,
                     server_silent: no agent heard from the server, the
                     teams with their score, kick commands (every kick the
                     practice server received, whether it reached the ball
                     or not; tovi-stats counts those that did), missed
                     slots, extra body commands, refused moves, failed
                     agents, the weights kept, and each agent)

Why each agent has its own directory: the programs write their log under a
fixed name in the working directory, so field players sharing one directory
would overwrite each other's Tovi.log. The weights cannot be shared there
through symbolic links either: an agent saves a weight file by writing a
temporary file beside it and renaming it over the name, which replaces the
link and leaves the shared file as it was. So the launcher copies the team's
weight files into every agent's directory before the start, and after the
game makes the team's pair from the pairs the agents saved (complete files:
1350 and 434 lines of one weight each), by the rule of --keep:
  mean   the starting weights plus the mean, weight by weight, of the change
         of every agent whose saved pair differs from the start (most agents
         judge no kick in a game and save the start unchanged)
  most   the pair of the agent with the most verdicts in its log
  last   the pair of the agent that saved last, as agents sharing one
         directory would leave it
The new pair is written in the agents' own number format ("%f", read back by
the agents as the same values), both files together through temporary files
renamed into place. An agent whose files are missing, damaged, of the wrong
length or not saved in this game is left out and named in the summary; the
summary and summary.json ("weights": the rule, the contributors, those left
out and why) say which agents made the pair. If the launcher itself is killed
(SIGKILL), the agents' saved copies stay in agents/N/.

With an official server running, leave out --practice and name its host and
port: tovi-team --host HOST --port PORT.

The summary at the end has one row per agent: the order it was started in,
the program, the uniform number it reported, the last cycle of its progress
lines, how it ended ("itself": at cycle 6000 or by an error of its own;
"quit": by the launcher's quit; "signal": by a signal, the launcher's or one
from outside), its exit status, the kicks judged good and bad in all and by
kind (the log lines "good kick", "good kick2", "good kick3" and the bad
ones), and its "Missed slot" lines; below an agent that failed, the last
line of its standard error. With --practice, the server's counts by uniform
number of body commands beyond the first in one cycle (only the first takes
effect) and of refused moves. Below an agent that a signal ended, the signal
and who sent it (the launcher or someone else); agents that could not save
their weights (a full disk) are named. Then where the logs and the weights
are.

""" + FASTER + """
Examples:
  tovi-team --practice --duration 60        a one-minute practice game
  tovi-team --practice --speed 10           a whole game in about a minute
  tovi-team --practice --start-cycle 5800   the last 200 cycles of a game
  tovi-team --host 10.0.0.5 --port 6000 --weights runs/latest
"""

MATCH_HELP = """\
Usage: tovi-match [options]

Plays two teams of tovi agents against each other in one game on a soccer
server (protocol 6.02): the left team first (its goalie Tovig, then its
field players Tovi, each 0.2 s after the one before, 0.2 / X s at --speed
X), then the right team in the same way, each agent with TOVI_TEAM set to
its team's name. It shows the progress of the game on one line, ends every
agent of both teams with the console command "quit" when the game is over or
stopped, and sums the game up for each team.

Options:
  --left NAME        the left team's name (default tovi)
  --right NAME       the right team's name (default tovi2); names are 1 to 15
                     letters, digits, '-' and '_', and differ in more than case
  --left-weights DIR, --right-weights DIR
                     copy that team's starting weights KickNeural1 and
                     KickNeural2 from DIR into its directory first, so that a
                     team that has learned can meet one that has not
  --damaged-weights-ok  play even from a pair that is not whole (see
                     tovi-team --help); without it, refused before the game
  --keep RULE        what both teams keep of their agents' weights after
                     the game: mean (the default), most or last (see
                     tovi-team --help)
  --left-keep RULE, --right-keep RULE
                     the same for one team
  --learner L        how both teams learn: greedy (the default) or bandit
                     (see tovi-team --help)
  --left-learner L, --right-learner L
                     the same for one team
  --opponent CMD     another team as the right side: CMD starts it (split
                     into words as a shell would, but run without one), with
                     {host} and {port} in it replaced by the server's; the own
                     team starts first (and so plays on the left), then CMD;
                     with --practice the kick-off waits until its players
                     have joined (the game stops if they do not within
                     --opponent-wait S seconds, default 20, or if CMD
                     fails); at the end its whole session is ended
                     (SIGTERM, SIGKILL 25 s later); its output goes into
                     DIR/opponent.out, its name, score and players seen into
                     the summary
  --opponent-players N
                     how many players CMD starts (1 to 11, default 11)
  --host HOST        the server's host (default localhost)
  --port N           the server's port (default 6000; with --practice a free
                     port, which the launcher prints)
  --players N        number of field players of each team, 0 to 10 (default 10)
  --dir DIR          the match directory (default: a fresh directory
                     runs/<UTC date-time> below the current directory, with
                     runs/latest a link to the newest); each team plays in
                     DIR/left and DIR/right; DIR and both must hold no game
                     of any kind yet; weight files in them are the starting
                     weights
  --bin DIR          where Tovi, Tovig (and practice-server) are (default:
                     build/release, else build/dev, of this repository;
                     installed: beside this command)
  --duration S       type "quit" into every agent after S seconds (whole or
                     decimal); without it the game runs to its end
  --practice         start the practice server on this machine and port
                     first (waiting for all 2 + 2 N players, logging every
                     command it receives), and stop it at the end
""" + SERVER_OPTIONS + """  -h, --help         this text

The game ends, and both teams are stopped, as tovi-team stops one (see
tovi-team --help): every agent still running gets "quit", saves its
weights and exits; one that has not ended 15 s later is terminated. The
launcher exits with 1 if any agent of either team failed (or did not start,
or the practice server failed, or no agent heard from the server), else 0.

The match directory holds:
  left/, right/      each team's directory, as tovi-team's run directory:
                     KickNeural1 and KickNeural2 (its kept weights, by its
                     --keep rule) and agents/N/ (N = 1 its
                     goalie, then its field players) with each agent's log,
                     compressed standard output, standard error and progress
  server.out, server.err, server-commands.log   with --practice: the practice
                     server's output and its log of every command received,
                     with the game log and the command log where it writes them
  game.html          the page of the game, made by tovi-view where it exists
  summary.txt        the summary printed at the end: for each team its score,
                     kick commands (as tovi-team --help says), kicks judged
                     good and bad, missed slots, extra body commands,
                     refused moves and failed agents, then a row per agent
                     as tovi-team prints it
  summary.json       the same for programs

""" + FASTER + """
Examples:
  tovi-match --practice --duration 60       a one-minute practice match
  tovi-match --practice --left-weights runs/old/left --right-weights runs/latest/right
  tovi-match --host 10.0.0.5 --port 6000 --left tovi --right tovi2
"""
