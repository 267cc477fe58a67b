#!/usr/bin/env bash
# Fatal conditions end the engine from one place, with their message and
# status 1, after every search thread has stopped: a network that cannot be
# used at the start of a search while the command thread is busy with other
# commands (the command thread must not run on in a process that a
# searcher is tearing down), and a damaged
# tablebase file met by a search thread in the middle of a search.
#   fatal_end_test.sh ENGINE SYZYGY_DIR [RUNS, default 20]
set -uo pipefail
engine="$1" syzygy="$2" runs="${3:-20}"
# shellcheck source=tests/support.sh
. "$(dirname "$0")/support.sh"

# The network case: the search fails at its start while 20,000 "d" are
# queued behind it, then an option with an action and "isready".
{
  printf 'setoption name EvalFile value /nonexistent.nnue\ngo depth 4\n'
  yes d | head -n 20000
  printf 'setoption name MultiPV value 2\nisready\n'
} >"$work/network.in"
for ((run = 1; run <= runs; ++run)); do
  "$engine" <"$work/network.in" >"$work/out" 2>&1
  status=$?
  [[ $status -eq 1 ]] || fail "network run $run: status $status, not 1"
  grep -q "^info string ERROR: The engine will be terminated now.$" "$work/out" ||
    fail "network run $run: no message"
  # The lines queued behind the "go" may be answered before the search
  # starts and fails; the failed search itself answers nothing.
  ! grep -q "^bestmove" "$work/out" || fail "network run $run: a bestmove after the failure"
  # A sanitizer build also ends with status 1 on a report.
  ! grep -q "Sanitizer\|runtime error" "$work/out" || fail "network run $run: a sanitizer report"
done

# The tablebase case: a WDL file of the wrong size, met by a search thread
# at its first probe after the queen takes the knight (the root, with one
# piece more, is in no table), while the input stays open.
mkdir "$work/tb"
if ! cp "$syzygy/KQvKR.rtbw" "$work/tb/"; then
  echo "no KQvKR.rtbw in $syzygy"
  exit 1
fi
truncate -s 1000000 "$work/tb/KQvKR.rtbw"
for ((run = 1; run <= runs / 4 + 1; ++run)); do
  { printf 'setoption name Threads value 4\nsetoption name SyzygyPath value %s\n' "$work/tb"
    printf 'position fen 4k3/7r/8/3n4/3Q4/8/8/1K6 w - - 0 1\ngo depth 20\n'
    sleep 1; printf 'isready\n'; } | "$engine" >"$work/out" 2>&1
  status=$?
  [[ $status -eq 1 ]] || fail "tablebase run $run: status $status, not 1"
  grep -q "^Corrupt tablebase file $work/tb/KQvKR.rtbw$" "$work/out" || fail "tablebase run $run: no message"
  ! grep -q "^bestmove" "$work/out" || fail "tablebase run $run: a bestmove after the failure"
  ! grep -q "Sanitizer\|runtime error" "$work/out" || fail "tablebase run $run: a sanitizer report"
done

finish
echo "every fatal run ended with its message and status 1"
