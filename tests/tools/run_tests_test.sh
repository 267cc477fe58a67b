#!/usr/bin/env bash
# scripts/run_tests.sh names every test that did not pass with its reason, and
# its status is ctest's: a run with failures, hangs or programs that could
# not start never ends as a success, and a filter matching nothing is no pass.
#   run_tests_test.sh CMAKE RUN_TESTS_SCRIPT
set -uo pipefail
cmake="$1" script="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../support.sh"
"$cmake" -S "$here/run_tests_fixture" -B "$work/build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

"$script" "$work/build" 4 >"$work/out" 2>&1
status=$?
((status != 0)) || fail "status 0 for a run with failures"
while IFS= read -r expected; do
  grep -qxF -- "$expected" "$work/out" || fail "no line: $expected"
done <<'LINES'
Not passed: 4 failed or not run, 3 skipped, 1 disabled:
  Fails: failed: expected 20, got 19
  Crashes: failed (SEGFAULT): (it printed nothing)
  Missing: not run: unable to find the program no-such-program-for-run-tests
  SkipCode: skipped: the widget is not installed
  SkipExpression: skipped: NOTHING TO TEST
  GoogleTestSkip: skipped: this processor has no AVX-512
  Off: disabled (the build turned it off)
LINES
grep -qE '^  Hangs: timed out \(stopped after [0-9.]+ s\): waiting for readyok$' "$work/out" || fail "no line for Hangs"
finish "$work/out"

"$script" "$work/build" 1 -R '^Passes$' >"$work/out" 2>&1 || fail "status $? for a passing run"
grep -qxF 'All 1 tests ran and passed; none skipped.' "$work/out" || fail "no line for a passing run"
finish "$work/out"

"$script" "$work/build" 1 -R '^NoSuchTest$' >"$work/out" 2>&1 && fail "status 0 when no test ran"
grep -q '^No test ran' "$work/out" || fail "no line for a run of no test"
finish "$work/out"
echo "run_tests.sh summaries ok"
