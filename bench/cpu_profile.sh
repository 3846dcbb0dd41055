#!/usr/bin/env bash
# CPU of one agent against the loopback peer over the recorded streams (about
# 480 cycles of 100 ms each), beside two bare loops (bench/tools/bareloop.c:
# the agent's waits and no work, with the old waits and with today's) fed the
# same datagrams at the same time.
# Usage: bench/cpu_profile.sh [CYCLES]   (default: the whole stream)
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build/cpu-profile
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DTOVI_TESTS=OFF >/dev/null
cmake --build "$out" -j 4 --target Tovi Tovig >/dev/null
cc -O2 -o "$out/bareloop" bench/tools/bareloop.c
c++ -O2 -std=c++20 -Wall -Wextra -I tests -DTOVI_FIXTURES="\"$PWD/tests/fixtures/server-6.02\"" \
  -o "$out/cpu_profile" bench/tools/cpu_profile.cpp tests/peer/peer.cpp

"$out/cpu_profile" "$out/Tovi" "$out/bareloop" stream-left-player.txt ${1:+"$1"}
"$out/cpu_profile" "$out/Tovig" "$out/bareloop" stream-right-goalie.txt ${1:+"$1"}
