#!/usr/bin/env bash
# Whole-team end-to-end test: the goalie and ten field players against the
# practice server, started by tovi-team.
#
#   first, the launcher alone, without a server:
#   game 0a: a field player that fails at once: the launcher shows its status
#           and error and exits 1; the goalie beside it ends by quit.
#   game 0b: stand-in agents (stand-in-agent) that save one after the other:
#           each starts from the weights of --weights, and the team keeps the
#           pair of the agent that saved complete files last.
#   game 1: from cycle 5600 to the end of the game. Every agent takes its
#           kick-off place, the ball is kicked and kicks are judged, every
#           agent ends by itself at cycle 6000 with status 0, and the team's
#           weight files are complete.
#   game 2: from the weights of game 1, a kick-off that never comes (the
#           server waits for a twelfth player), ended by SIGINT to the
#           launcher: every agent places itself with one body command per
#           cycle, loads the weights, and on the launcher's "quit" saves
#           them (unchanged but for rounding) and exits 0.
#
# At the end it prints the figures of game 1: the body commands beyond the
# first in a cycle that the server counted, the "Missed slot" lines, both per
# agent per 1000 cycles, and the CPU share of every agent and of the server.
#
# Usage: run-team-test.sh BIN_DIR   (the directory of Tovi, Tovig and
# practice-server). TEAM_TEST_KEEP=1 keeps the game directories;
# TEAM_TEST_START_CYCLE=N starts game 1 at cycle N (3001 to 5900) instead
# of 5600, for figures over a longer game. (400 cycles, since in 200 the
# practice game's noise sometimes leaves no kick judged: a free-kick fault and
# its 100 cycles of free kick can fill them.)
set -u

bin=${1:?usage: run-team-test.sh BIN_DIR}
bin=$(cd -- "$bin" && pwd -P) || exit 2
for p in Tovi Tovig practice-server; do [ -x "$bin/$p" ] || { echo "no $p in $bin"; exit 2; }; done
root=$(cd -- "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
launcher=$root/tovi-team
# TEAM_TEST_START_CYCLE=N plays game 1 from cycle N (for longer figures).
start_cycle=${TEAM_TEST_START_CYCLE:-5600}
[[ $start_cycle =~ ^[0-9]{1,4}$ ]] && [ "$start_cycle" -ge 3001 ] && [ "$start_cycle" -le 5900 ] ||
  { echo "TEAM_TEST_START_CYCLE must be 3001 to 5900"; exit 2; }
readonly start_cycle agents=11

work=$(mktemp -d "${TMPDIR:-/tmp}/team-test.XXXXXX") || exit 2
failures=0
launchers=()

cleanup() {
  local pid
  for pid in "${launchers[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${launchers[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "$failures" -eq 0 ] && [ -z "${TEAM_TEST_KEEP:-}" ]; then
    rm -rf -- "$work"
  else
    echo "game directories kept in $work"
  fi
}
trap cleanup EXIT

pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: runs the command; its output explains a failure.
check() {
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then pass "$what"; else fail "$what"; [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/     /'; fi
}

# A UDP port nobody on this machine has bound.
freeport() {
  local port hex
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    printf -v hex ':%04X' "$port"
    awk -v p="$hex" 'FNR > 1 && substr($2, length($2) - 4) == p { f = 1 } END { exit !f }' \
      /proc/net/udp /proc/net/udp6 2>/dev/null || { echo "$port"; return; }
  done
  echo 26000
}

# ---------------------------------------------------------------- checks

# The kick-off place and turn of every uniform number.
formation=(
  ""
  "(move -50 0)|(turn 0)" "(move -3 0)|(turn -30)" "(move -3 -20)|(turn 80)" "(move -3 20)|(turn -80)"
  "(move -20 0)|(turn 0)" "(move -20 -20)|(turn 45)" "(move -20 20)|(turn -45)" "(move -40 -25)|(turn 45)"
  "(move -40 25)|(turn -45)" "(move -40 -10)|(turn 30)" "(move -40 10)|(turn -30)"
)

# The first two body commands of every player in the server's command log
# ("CYCLE TEAM UNUM TEXT") are its move and turn of the formation.
placed() {
  local log=$1 u want got ok=0
  for ((u = 1; u <= agents; u++)); do
    want=${formation[u]}
    got=$(awk -v u="$u" '$2 == "tovi" && $3 == u && $4 ~ /^\((move|turn|dash|kick|catch)$/ {
        t = $4; for (i = 5; i <= NF; i++) t = t " " $i
        cmds[++n] = t
        if (n == 2) exit
      } END { print cmds[1] "|" cmds[2] }' "$log")
    [ "$got" = "$want" ] || { echo "player $u: $got, not $want"; ok=1; }
  done
  return "$ok"
}

# Agent n of the run directory has exit status 0 and reported uniform number n
# and, when given, the cycle $3 last.
agents_ended() {
  local dir=$1 cycle=${2:-} n st line ok=0
  for ((n = 1; n <= agents; n++)); do
    st=$(cat -- "$dir/agents/$n/status" 2>/dev/null)
    [ "$st" = 0 ] || { echo "agent $n: exit status '${st:-none}': $(tail -n 2 -- "$dir/agents/$n/stderr" 2>/dev/null)"; ok=1; }
    line=$(tail -n 1 -- "$dir/agents/$n/progress" 2>/dev/null)
    [[ $line =~ ^Agent\ ([0-9]+)\ team\ tovi\ still\ working\ turn\ ([0-9]+) ]] ||
      { echo "agent $n: no progress line"; ok=1; continue; }
    [ "${BASH_REMATCH[1]}" = "$n" ] || { echo "agent $n got uniform number ${BASH_REMATCH[1]}"; ok=1; }
    [ -z "$cycle" ] || [ "${BASH_REMATCH[2]}" = "$cycle" ] || { echo "agent $n: last cycle ${BASH_REMATCH[2]}"; ok=1; }
  done
  return "$ok"
}

# How the launcher's summary says every agent ended: "itself" or "quit".
ended_by() {
  local rows
  rows=$(awk -v how="$2" '$2 ~ /^Tovig?$/ && $1 ~ /^[0-9]+$/ { n++; if ($5 != how) print "agent " $1 " ended by " $5 } END { if (n != '"$agents"') print n " agents in the summary" }' "$1/summary.txt")
  [ -z "$rows" ] || { echo "$rows"; return 1; }
}

# Both weight files complete: 1350 and 434 lines "%f \n".
weights_complete() {
  local dir=$1 f lines ok=0
  for f in KickNeural1:1350 KickNeural2:434; do
    lines=$(LC_ALL=C awk '!/^-?[0-9]+\.[0-9][0-9][0-9][0-9][0-9][0-9] $/ { bad++ } END { print NR " " bad + 0 }' "$dir/${f%:*}" 2>/dev/null)
    [ "$lines" = "${f#*:} 0" ] || { echo "$dir/${f%:*}: lines and malformed lines: ${lines:-no file}"; ok=1; }
    [ -z "$(tail -c 1 -- "$dir/${f%:*}" 2>/dev/null)" ] || { echo "$dir/${f%:*}: no line end at the end"; ok=1; }
  done
  return "$ok"
}

# Every agent that judged a kick saved weights of which some are not zero
# (the game started from none, that is from all weights zero).
kickers_trained() {
  local n judged=0 ok=0
  for ((n = 1; n <= agents; n++)); do
    grep -qE '^(good|bad) kick' "$1/agents/$n"/Tovi*.log || continue
    judged=$((judged + 1))
    grep -qvx -- '-\?0\.000000 ' "$1/agents/$n/KickNeural1" "$1/agents/$n/KickNeural2" ||
      { echo "agent $n judged kicks but saved all weights zero"; ok=1; }
  done
  [ "$judged" -gt 0 ] || { echo "no agent judged a kick"; ok=1; }
  return "$ok"
}

# The weights of $1 and $2 agree up to the rounding of a save and a load.
weights_same() {
  local f
  for f in KickNeural1 KickNeural2; do
    paste -d ' ' -- "$1/$f" "$2/$f" | awk -v f="$f" '{ d = $1 - $2; if (d < 0) d = -d; a = $1 < 0 ? -$1 : $1
        if (d > 1e-6 + 1e-7 * a) { print f " line " NR ": " $1 " became " $2; bad = 1; exit } } END { exit bad }' ||
      return 1
  done
}

server_summary() { awk '$1 == "summary" && $2 == "tovi"' "$1/server.out"; }

# Every player of the server's summary has 0 in the field $2 ("extra_body").
summary_zero() {
  local rows
  rows=$(server_summary "$1" | awk -v key="$2" '{ n++; for (i = 1; i < NF; i++) if ($i == key && $(i + 1) != 0) print "player " $3 ": " key " " $(i + 1) } END { if (n != '"$agents"') print n " players in the summary" }')
  [ -z "$rows" ] || { echo "$rows"; return 1; }
}

# Every agent printed the lines of loading (and, with $2, of saving) both files.
weights_read() {
  local n lines ok=0
  for ((n = 1; n <= agents; n++)); do
    lines=$(zcat -- "$1/agents/$n/stdout.gz" | LC_ALL=C grep -ac -e '^.ppnat fil[12] f.r l.ssning$' -e '^skriver fil[12]$')
    [ "$lines" = "$2" ] || { echo "agent $n: $lines lines of loading and saving, not $2"; ok=1; }
    if LC_ALL=C grep -a KickNeural "$1/agents/$n/stderr"; then ok=1; fi
  done
  return "$ok"
}

# The agents' own weight files were saved during the game.
agents_saved() {
  local n ok=0
  for ((n = 1; n <= agents; n++)); do
    [ "$1/agents/$n/KickNeural1" -nt "$2" ] && [ "$1/agents/$n/KickNeural2" -nt "$2" ] ||
      { echo "agent $n saved no weights"; ok=1; continue; }
    weights_complete "$1/agents/$n" || ok=1
  done
  return "$ok"
}

# ---------------------------------------------------------------- CPU shares

clk=$(getconf CLK_TCK 2>/dev/null || echo 100)

# Samples the CPU time of the agents and the server of run directory $1 every
# half second while pid $2 lives; prints "NAME SECONDS-OF-CPU SECONDS-OF-WALL"
# between the first sample taken in play and the last one of each process.
sample_cpu() {
  local dir=$1 launcher_pid=$2 name pid stat rest now
  local -A first_t first_c last_t last_c pids
  while kill -0 "$launcher_pid" 2>/dev/null; do
    for ((n = 1; n <= agents; n++)); do
      [ -z "${pids[agent$n]:-}" ] && [ -s "$dir/agents/$n/pid" ] && pids[agent$n]=$(<"$dir/agents/$n/pid")
    done
    [ -z "${pids[server]:-}" ] && [ -s "$dir/server.pid" ] && pids[server]=$(<"$dir/server.pid")
    # The measure starts once the game runs (a cycle past the start printed).
    if grep -q "^cycle $((start_cycle + 100)) " "$dir/server.out" 2>/dev/null; then
      for name in "${!pids[@]}"; do
        pid=${pids[$name]}
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        rest=${stat##*) }
        read -ra f <<<"$rest"
        now=${EPOCHREALTIME/[.,]/}
        [ -z "${first_t[$name]:-}" ] && first_t[$name]=$now first_c[$name]=$((f[11] + f[12]))
        last_t[$name]=$now last_c[$name]=$((f[11] + f[12]))
      done
    fi
    sleep 0.5
  done
  for name in "${!first_t[@]}"; do
    awk -v n="$name" -v c=$((last_c[$name] - first_c[$name])) -v t=$((last_t[$name] - first_t[$name])) -v hz="$clk" \
      'BEGIN { if (t > 0) printf "%s %.1f%% of one core (%.2f s of CPU in %.1f s)\n", n, 100 * c / hz / (t / 1e6), c / hz, t / 1e6 }'
  done | sort -V
}

# ---------------------------------------------------------------- the launcher alone

echo "game 0a: a field player that fails at once, no server"
bad=$work/badbin
mkdir -p "$bad"
ln -s "$bin/Tovig" "$bad/Tovig"
printf '#!/bin/sh\necho "Tovi: broken on purpose" >&2\nexit 3\n' >"$bad/Tovi"
chmod +x "$bad/Tovi"
timeout -s TERM 60 "$launcher" --bin "$bad" --players 1 --port "$(freeport)" --duration 2 --dir "$work/game0a" \
  >"$work/game0a.out" 2>&1
rc=$?
check "the launcher exits with status 1 when an agent fails" [ "$rc" -eq 1 ]
# A summary row: agent program unum cycle ended-by status ...
row() { awk -v a="$2" -v how="$3" -v st="$4" '$1 == a && $5 == how && $6 == st { f = 1 } END { exit !f }' "$1"; }
failure_shown() { row "$1" 2 itself 3 && grep -q 'stderr: Tovi: broken on purpose' "$1"; }
check "its summary shows the failed agent's status and error" failure_shown "$work/game0a.out"
check "the goalie beside it was ended by quit with status 0" row "$work/game0a.out" 1 quit 0

echo "game 0b: stand-in agents that save one after the other, no server"
standin=$work/standin
mkdir -p "$standin" "$work/start"
ln -s "$root/tests/team/stand-in-agent" "$standin/Tovi"
ln -s "$root/tests/team/stand-in-agent" "$standin/Tovig"
awk 'BEGIN { for (i = 0; i < 1350; i++) print "7.000000 " }' >"$work/start/KickNeural1"
awk 'BEGIN { for (i = 0; i < 434; i++) print "7.000000 " }' >"$work/start/KickNeural2"
timeout -s TERM 60 "$launcher" --bin "$standin" --port "$(freeport)" --duration 1 --dir "$work/game0b" \
  --weights "$work/start" --keep last >"$work/game0b.out" 2>&1
rc=$?
check "the launcher exits with status 0" [ "$rc" -eq 0 ]
started_from() {
  local n ok=0
  for ((n = 1; n <= agents; n++)); do
    zcat -- "$1/agents/$n/stdout.gz" | grep -qx "starting weight: $2" || { echo "agent $n did not start from $2"; ok=1; }
  done
  return "$ok"
}
check "every agent started from the weights named by --weights" started_from "$work/game0b" "7.000000 "
# Agent 1 saved last but left its KickNeural2 short: agent 6's pair is the latest complete one.
last_saver_kept() { cmp -- "$1/KickNeural1" "$1/agents/6/KickNeural1" && cmp -- "$1/KickNeural2" "$1/agents/6/KickNeural2"; }
check "the team's weights are the pair of the agent that saved complete files last" last_saver_kept "$work/game0b"

echo "game 0c: the same stand-ins, the team keeping the mean change (the default)"
timeout -s TERM 60 "$launcher" --bin "$standin" --port "$(freeport)" --duration 1 --dir "$work/game0c" \
  --weights "$work/start" >"$work/game0c.out" 2>&1
# Agents 2 to 11 saved N.000000 and N.500000 from a start of 7: mean changes -0.5 and 0.
mean_kept() {
  [ "$(sort -u "$1/KickNeural1")" = "6.500000 " ] && [ "$(wc -l <"$1/KickNeural1")" -eq 1350 ] &&
    [ "$(sort -u "$1/KickNeural2")" = "7.000000 " ] && [ "$(wc -l <"$1/KickNeural2")" -eq 434 ] &&
    python3 -c 'import json, sys; w = json.load(open(sys.argv[1]))["teams"][0]["weights"]
assert w["rule"] == "mean" and w["contributors"] == list(range(2, 12)), w
assert [x["agent"] for x in w["left_out"]] == [1] and "KickNeural2" in w["left_out"][0]["why"], w' "$1/summary.json" &&
    grep -q "^weights: .*mean change of agents 2 3 4 5 6 7 8 9 10 11 (--keep mean); left out: agent 1 (KickNeural2" \
      "$1/summary.txt"
}
check "the team keeps the start plus the mean change, and names the agent left out" mean_kept "$work/game0c"

# ---------------------------------------------------------------- game 1

echo "game 1: the team from cycle $start_cycle to the end of the game"
g1=$work/game1
port=$(freeport)
timeout -s TERM $(((6000 - start_cycle) / 5 + 120)) "$launcher" --practice --bin "$bin" --port "$port" --start-cycle "$start_cycle" --dir "$g1" \
  >"$work/game1.out" 2>&1 &
game1_pid=$!
launchers+=("$game1_pid")
sample_cpu "$g1" "$game1_pid" >"$work/cpu.txt" &
sampler=$!
wait "$game1_pid"
rc=$?
wait "$sampler"
launchers=()
sed 's/^/  | /' "$work/game1.out"

check "the launcher exits with status 0" [ "$rc" -eq 0 ]
check "every agent got its uniform number in order, ended with status 0 and saw cycle 6000 last" agents_ended "$g1" 6000
check "every agent ended by itself, none by quit" ended_by "$g1" itself
check "the server ended the game at cycle 6000" grep -q '^summary score [0-9]*-[0-9]* cycle 6000$' "$g1/server.out"
check "every player took the kick-off place and turn of its uniform number" placed "$g1/server-commands.log"
check "the ball was kicked" grep -q '^[0-9]* tovi [0-9]* (kick ' "$g1/server-commands.log"
check "at least one kick was judged" grep -qE '^(good|bad) kick[23]? Turn [0-9]+$' "$g1"/agents/*/Tovi*.log
check "the team's weight files are complete" weights_complete "$g1"
check "every agent that judged a kick saved the weights it trained" kickers_trained "$g1"

# ---------------------------------------------------------------- game 2

echo "game 2: the team from the weights of game 1 before a kick-off that never comes, ended by SIGINT"
g2=$work/game2
port=$(freeport)
marker=$work/game2.start
touch "$marker"
sleep 0.05
# SIGINT reset to its default, so that the launcher, started in the
# background here, can catch it as it does a Ctrl-C on a terminal.
env --default-signal=INT "$launcher" --practice --bin "$bin" --port "$port" --dir "$g2" --weights "$g1" \
  --wait 3600 --server-arg --players --server-arg $((agents + 1)) >"$work/game2.out" 2>&1 &
game2_pid=$!
launchers+=("$game2_pid")
# Until every player has sent its move and its turn, then a moment more for
# anything that should not come.
for _ in $(seq 150); do
  placements=$(grep -c '^[0-9]* tovi [0-9]* (\(move\|turn\) ' "$g2/server-commands.log" 2>/dev/null)
  [ "${placements:-0}" -ge $((2 * agents)) ] && break
  sleep 0.1
done
sleep 1
kill -INT "$game2_pid"
for _ in $(seq 300); do
  kill -0 "$game2_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$game2_pid" 2>/dev/null; then
  fail "the launcher ended within 30 s of SIGINT"
  kill -TERM "$game2_pid"
fi
wait "$game2_pid"
rc=$?
launchers=()
sed 's/^/  | /' "$work/game2.out"

check "the launcher exits with status 0 after SIGINT" [ "$rc" -eq 0 ]
check "every agent got its uniform number in order and ended with status 0" agents_ended "$g2"
check "every agent ended by the launcher's quit" ended_by "$g2" quit
check "every player took the kick-off place and turn of its uniform number" placed "$g2/server-commands.log"
check "no player sent two body commands in one cycle during the placement" summary_zero "$g2" extra_body
check "no player's move was refused during the placement" summary_zero "$g2" refused_moves
check "every agent loaded both weight files and saved them" weights_read "$g2" 4
check "every agent saved complete weights of its own" agents_saved "$g2" "$marker"
check "the team's weight files are complete" weights_complete "$g2"
check "the weights came back as game 1 left them (but for rounding)" weights_same "$g1" "$g2"

# ---------------------------------------------------------------- figures

echo "figures of game 1 ($((6000 - start_cycle)) cycles of play):"
server_summary "$g1" | awk '{ for (i = 1; i < NF; i++) if ($i == "extra_body") x = $(i + 1)
    printf "  player %2s: %3d body commands beyond the first in a cycle, %.1f per 1000 cycles\n", $3, x, 1000 * x / '"$((6000 - start_cycle))"' }'
for ((n = 1; n <= agents; n++)); do
  m=$(cat -- "$g1/agents/$n"/Tovi*.log 2>/dev/null | grep -c '^Missed slot')
  awk -v n="$n" -v m="$m" 'BEGIN { printf "  agent %2d: %3d \"Missed slot\" lines, %.1f per 1000 cycles\n", n, m, 1000 * m / '"$((6000 - start_cycle))"' }'
done
sed 's/^/  CPU /' "$work/cpu.txt"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
