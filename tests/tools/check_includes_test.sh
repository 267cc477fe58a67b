#!/usr/bin/env bash
# scripts/check_includes.py on small trees: each case is one include in one
# file and the exit status the check must give (0 allowed, 1 upward or
# across, 2 an include that names no file).
#   tests/tools/check_includes_test.sh <python> <scripts/check_includes.py>
set -uo pipefail
python="$1"
check="$2"
. "$(dirname "$0")/../support.sh"

while read -r file include expected; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/src/platform" "$tree/src/board" "$tree/src/eval/network" "$tree/src/search" "$tree/tests/board" \
    "$tree/tools/games" "$tree/tools/referee" "$tree/tools/trainer"
  for header in src/platform/system.h src/board/types.h src/eval/network/layers.h src/search/thread.h \
    tests/support.h tools/games/game_file.h tools/referee/pgn.h; do
    echo '#pragma once' >"$tree/$header"
  done
  mkdir -p "$(dirname "$tree/$file")"
  printf '#include "%s"\n' "$include" >"$tree/$file"
  "$python" "$check" "$tree" >"$work/output" 2>&1
  status=$?
  if [[ $status != "$expected" ]]; then
    fail "$file including $include: status $status, expected $expected"
    cat "$work/output"
  fi
done <<'CASES'
src/board/position.cpp board/types.h 0
src/board/position.cpp platform/system.h 0
src/board/position.cpp search/thread.h 1
src/board/position.cpp eval/network/layers.h 1
src/eval/network/layers.cpp board/types.h 0
src/eval/network/layers.cpp search/thread.h 1
src/platform/system.cpp board/types.h 1
src/search/search.cpp eval/network/layers.h 0
src/board/position.cpp support.h 1
src/board/position.cpp board/missing.h 2
tests/board/test.cpp search/thread.h 0
tests/board/test.cpp games/game_file.h 0
tools/trainer/main.cpp games/game_file.h 0
tools/trainer/main.cpp referee/pgn.h 1
tools/trainer/main.cpp support.h 1
tools/bench.cpp referee/pgn.h 0
tools/benchmarks/data_bench.cpp referee/pgn.h 0
tools/benchmarks/data_bench.cpp support.h 1
tools/referee/pgn.cpp pgn.h 0
CASES
finish
echo "every case as expected"
