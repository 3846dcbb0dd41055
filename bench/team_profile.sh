#!/usr/bin/env bash
# Whole-team profile: the practice server, the goalie and ten field players,
# and beside them bare loops (bench/tools/bareloop.c: the agent's waits and no
# work) registered as players of team "bare": two with the old waits (1 ms at
# a time in every state), one silent (the CPU reference) and one sending a
# datagram in every slot, and two such with the agent's waits of today (no
# time-out while no slot is due). Reports per agent its CPU per 1000 cycles,
# wake-ups per cycle, peak resident memory, missed slots and how late its send
# slots reach the server, and the practice server's CPU.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/team_profile.sh [--start-cycle N] [--cycles C] [--port P] [--bin DIR] [--dir DIR] [--pipe]

Builds the release programs and the practice server into build/perf-profile
(unless --bin names a directory holding Tovi, Tovig and practice-server),
compiles the bare loop, and plays from cycle N (default 4800) to the end of
the game at cycle 6000. CPU, context switches and memory are read from /proc
over the C cycles (default 1000) of the game clock that follow cycle N + 100;
figures per cycle count the server's 100 ms steps in that time (the clock
stands still after goals). The slot lateness comes from the server's arrival
times (practice-server --times) over the same cycles. The run's files stay in
DIR (default: a fresh directory under /tmp). Every agent's standard output goes
to a file, or with --pipe through a pipe (to cat, into the same file).
Each CPU figure is given against two silent bare loops playing beside the
team: "old", the waits of 1 ms at a time in every state (the reference), and
"new", waits without a time-out while no slot is due, as the agents do now.
The practice server's CPU and wake-ups are measured over the same steps.
EOF
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
start=4800 cycles=1000 port=6300 bin="" dir="" pipe=0
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --start-cycle) start=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --pipe) pipe=1; shift ;;
    *) echo "team_profile: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
from=$((start + 100)) to=$((start + 100 + cycles))
[ $((start % 100)) -eq 0 ] && [ $((cycles % 100)) -eq 0 ] ||
  { echo "team_profile: the server prints every 100th cycle: give whole hundreds" >&2; exit 2; }
[ "$to" -lt 6000 ] || { echo "team_profile: cycle $start + 100 + $cycles is not before 6000" >&2; exit 2; }

if [ -z "$bin" ]; then
  bin=$root/build/perf-profile
  cmake -S "$root" -B "$bin" -DCMAKE_BUILD_TYPE=Release -DTOVI_TESTS=OFF >/dev/null
  cmake --build "$bin" -j 4 --target Tovi Tovig practice-server >/dev/null
fi
bin=$(cd "$bin" && pwd -P)
[ -n "$dir" ] || dir=$(mktemp -d /tmp/tovi-profile-XXXXXX)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
cc -O2 -Wall -Wextra -Werror -o "$dir/bareloop" "$root/bench/tools/bareloop.c"

# One console for all: a FIFO held open here, so no agent meets end of file.
rm -f "$dir/console"
mkfifo "$dir/console"
exec 7<>"$dir/console"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

"$bin/practice-server" --port "$port" --start-cycle "$start" --players 15 --wait 60 --log-dir "$dir" \
  --log "$dir/server.log" --times "$dir/times.txt" >"$dir/server.out" 2>&1 &
server=$!
sleep 0.3
names=()
# a12, a13: the old waits, silent and sending; a14, a15: today's, silent and sending.
barenames=(bare-1ms bare-1ms+snd bare-wait bare-wait+snd)
for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
  mkdir -p "$dir/a$n"
  program=$bin/Tovi extra=()
  [ "$n" -eq 1 ] && program=$bin/Tovig
  [ "$n" -ge 12 ] && program=$dir/bareloop
  case $n in 13) extra=(send) ;; 14) extra=(untilinput) ;; 15) extra=(send untilinput) ;; esac
  if [ "$pipe" -eq 1 ]; then
    (cd "$dir/a$n" && exec "$program" 127.0.0.1 "$port" "${extra[@]}" <"$dir/console" > >(exec cat >stdout.txt) 2>stderr.txt) &
  else
    (cd "$dir/a$n" && exec "$program" 127.0.0.1 "$port" "${extra[@]}" <"$dir/console" >stdout.txt 2>stderr.txt) &
  fi
  pids+=($!)
  names+=("$(basename "$program")")
  sleep 0.2
done

waitcycle() {  # until the server has printed cycle $1
  while ! grep -q "^cycle $1 " "$dir/server.out" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || { echo "team_profile: the server ended before cycle $1" >&2; exit 1; }
    sleep 0.05
  done
}

# CPU nanoseconds (schedstat), voluntary and involuntary switches, VmHWM kB;
# the server last.
sample() {
  local all=("${pids[@]}" "$server")
  for i in "${!all[@]}"; do
    local pid=${all[$i]} cpu vol invol hwm
    cpu=$(cut -d' ' -f1 "/proc/$pid/schedstat")
    vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
    invol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    echo "$i $cpu $vol $invol $hwm"
  done
}

waitcycle "$from"
time0=$(date +%s.%N)
sample >"$dir/sample0"
bares=("${pids[@]:11}")
kill -USR1 "${bares[@]}"
size0=$(stat -c %s "$dir/a1/stdout.txt")
waitcycle "$to"
time1=$(date +%s.%N)
sample >"$dir/sample1"
kill -USR1 "${bares[@]}"
size1=$(stat -c %s "$dir/a1/stdout.txt")
steps=$(awk -v a="$time0" -v b="$time1" 'BEGIN { printf "%d", (b - a) * 10 + 0.5 }')
wait "$server" || true
# The agents end by themselves at cycle 6000; the bare loops are stopped.
kill "${bares[@]}" 2>/dev/null || true
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
trap - EXIT

# Per agent: slot lateness at the server, by the slot's nominal moment (0,
# 33.333 and 66.666 ms after the sense_body), over the measured cycles.
for n in 1 2 3 4 5 6 7 8 9 10 11 13 15; do
  team=tovi unum=$n
  [ "$n" -ge 12 ] && team=bare unum=$((n - 11))
  awk -v tm="$team" -v u="$unum" -v a="$from" -v b="$to" '$2 == tm && $3 == u && $1 > a && $1 <= b && $4 >= 0 {
      t = $4; slot = t < 33333 ? 1 : t < 66666 ? 2 : 3; print t - (slot - 1) * 33333, slot }' "$dir/times.txt" |
    sort -n >"$dir/late$n"
done
pct() {  # percentile $2 (0..100) of the sorted numbers in file $1, in ms
  awk -v p="$2" '{v[NR] = $1} END { if (NR == 0) { print "-"; exit }
    k = int((NR - 1) * p / 100 + 0.5) + 1; printf "%.2f", v[k] / 1000 }' "$1"
}

{
  echo "Whole-team profile: cycles $from to $to ($cycles cycles, $steps steps of 100 ms), start cycle $start, run in $dir"
  echo "cpu_s/1k: CPU seconds per 1000 steps; old: against the silent bare loop of the old waits (the reference),"
  echo "new: against the silent bare loop of today's waits; wake/cyc, invol/cyc: voluntary and involuntary context switches per step"
  printf "%-13s %-4s %9s %6s %6s %8s %9s %7s %6s %6s %8s %8s\n" agent unum "cpu_s/1k" old new "wake/cyc" "invol/cyc" "hwm_kB" missed sends "late_p50" "late_p99"
  join <(sort "$dir/sample0") <(sort "$dir/sample1") | sort -n | awk -v c="$steps" '
    { cpu[$1] = ($6 - $2) / 1e9 * 1000 / c; vol[$1] = ($7 - $3) / c; inv[$1] = ($8 - $4) / c; hwm[$1] = $9 }
    END { for (i = 0; i < 16; i++) printf "%d %.3f %.3f %.3f %.2f %.2f %d\n", i, cpu[i], cpu[i] / cpu[11], cpu[i] / cpu[13], vol[i], inv[i], hwm[i] }' \
    >"$dir/figures"
  while read -r i cpu ratio ratio2 vol inv hwm; do
    n=$((i + 1))
    if [ "$n" -eq 16 ]; then
      server_cpu=$cpu server_vol=$vol server_inv=$inv server_hwm=$hwm
      continue
    fi
    if [ "$n" -ge 12 ]; then
      name=${barenames[$((n - 12))]} sent=- p50=- p99=-
      [ -s "$dir/late$n" ] && sent=$(wc -l <"$dir/late$n") p50=$(pct "$dir/late$n" 50) p99=$(pct "$dir/late$n" 99)
      printf "%-13s %-4s %9s %6s %6s %8s %9s %7s %6s %6s %8s %8s\n" "$name" - "$cpu" "$ratio" "$ratio2" "$vol" "$inv" "$hwm" - "$sent" "$p50" "$p99"
      continue
    fi
    log=$dir/a$n/Tovi.log
    [ "$n" -eq 1 ] && log=$dir/a$n/ToviG.log
    missed=$(grep -c "^Missed slot" "$log" || true)
    printf "%-13s %-4s %9s %6s %6s %8s %9s %7s %6s %6s %8s %8s\n" "${names[$i]}" "$n" "$cpu" "$ratio" "$ratio2" "$vol" "$inv" "$hwm" \
      "$missed" "$(wc -l <"$dir/late$n")" "$(pct "$dir/late$n" 50)" "$(pct "$dir/late$n" 99)"
  done <"$dir/figures"
  cat "$dir"/late{1,2,3,4,5,6,7,8,9,10,11} | sort -n >"$dir/lateall"
  for slot in 1 2 3; do
    awk -v s="$slot" '$2 == s' "$dir/lateall" >"$dir/lateslot$slot"
    [ -s "$dir/lateslot$slot" ] || continue
    echo "team slot $slot: $(wc -l <"$dir/lateslot$slot") sends, late median $(pct "$dir/lateslot$slot" 50) ms, p99 $(pct "$dir/lateslot$slot" 99) ms"
  done
  echo "team all slots: $(wc -l <"$dir/lateall") sends, late median $(pct "$dir/lateall" 50) ms, p99 $(pct "$dir/lateall" 99) ms, max $(pct "$dir/lateall" 100) ms"
  echo "practice server: $server_cpu CPU s per 1000 steps ($(awk -v c="$server_cpu" 'BEGIN { printf "%.2f", c * 6 }') s per 6000-cycle game of 15 players), $server_vol wake-ups and $server_inv involuntary switches per step, VmHWM $server_hwm kB"
  for n in 12 13 14 15; do
    echo "as ${barenames[$((n - 12))]} sees its own slots (the server's view of a sending one is in its row above):"
    grep "^bare" "$dir/a$n/stdout.txt" || true
  done
  awk -v s0="$size0" -v s1="$size1" -v a="$time0" -v b="$time1" -v p="$pipe" 'BEGIN { printf "goalie standard output: %.0f bytes per second of play (to a %s)\n", (s1 - s0) / (b - a), p ? "pipe" : "file" }'
  grep "^summary score" "$dir/server.out" || true
} | tee "$dir/report.txt"
