#!/usr/bin/env bash
# Runs every test of a build folder with ctest (the output of failed tests
# shown), then says how many tests were skipped and why: ctest names them
# but keeps their reasons in its log. A test that runs for more than
# TEST_TIMEOUT seconds (default 900; the slowest takes under a minute on two
# cores) is stopped and fails with its output so far, so that a hang names
# itself instead of stalling the run.
#   tools/run_tests.sh [build folder, default build] [jobs, default 2] [more ctest arguments ...]
set -uo pipefail
build="${1:-build}"
jobs="${2:-2}"
shift $(($# < 2 ? $# : 2))
[[ -f $build/CTestTestfile.cmake ]] || { echo "no tests in $build: configure and build first (see README.md)" >&2; exit 2; }
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT

(cd "$build" && ctest --output-on-failure --timeout "${TEST_TIMEOUT:-900}" -j"$jobs" "$@") | tee "$summary"
status=${PIPESTATUS[0]}

# ctest's closing list: "<number> - <name> (Skipped)". In its log a test's
# output follows "<i>/<n> Test: <name>"; a GoogleTest skip prints
# "<file>:<line>: Skipped" and then its reason.
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$summary")
if [[ -z $skipped ]]; then
  echo "No test skipped."
  exit "$status"
fi
echo "$(wc -l <<<"$skipped") skipped, and why:"
log="$build/Testing/Temporary/LastTest.log"
while IFS= read -r name; do
  reason=$(awk -v want="$name" '
    /^[0-9]+\/[0-9]+ Test: / { current = $3; next }
    current == want && /: Skipped$/ { getline; print; exit }' "$log" 2>/dev/null)
  echo "  $name: ${reason:-(no reason given)}"
done <<<"$skipped"
exit "$status"
