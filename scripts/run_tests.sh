#!/usr/bin/env bash
# Runs every test of a build folder with ctest (the output of failed tests
# shown), then lists every test that did not pass, each with its reason:
# failed, crashed, timed out, not run (ctest could not start it), skipped
# (by GoogleTest, by a skip exit code or a skip line in its output) or
# disabled. ctest names such tests but keeps their reasons in its log. A
# test that runs for more than TEST_TIMEOUT seconds (default 900; the
# slowest takes under a minute on two cores) is stopped and fails with its
# output so far, so that a hang names itself instead of stalling the run.
# The exit status is ctest's: 0 only when no test failed, timed out or
# could not run (skipped and disabled tests do not count as failures, but
# are listed).
#   scripts/run_tests.sh [build folder, default build] [jobs, default 2] [more ctest arguments ...]
set -uo pipefail
build="${1:-build}"
jobs="${2:-2}"
shift $(($# < 2 ? $# : 2))
[[ -f $build/CTestTestfile.cmake ]] || { echo "no tests in $build: configure and build first (see README.md)" >&2; exit 2; }
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
log="$build/Testing/Temporary/LastTest.log"
rm -f "$log"

timeout="${TEST_TIMEOUT:-900}"
(cd "$build" && ctest --output-on-failure --no-tests=error --timeout "$timeout" -j"$jobs" "$@") | tee "$summary"
status=${PIPESTATUS[0]}
[[ -f $log ]] || log=/dev/null  # ctest stopped before it wrote one

# ctest's closing lists hold "<number> - <name> (<state>)" under "The
# following tests did not run:" and "The following tests FAILED:". The
# log holds each test's output between "Output:" and "<end of output>"
# after "<i>/<n> Testing: <name>" (the last such block counts when a test
# was repeated); a test ctest could not start follows a line "Unable to
# find executable: <program>"; a GoogleTest skip prints "<file>:<line>:
# Skipped" and then its reason.
report=$(awk -v timeout="$timeout" '
  FNR == NR {
    if ($0 ~ /^The following tests (did not run|FAILED):$/) { listing = 1; next }
    if (listing && match($0, /^[[:space:]]*[0-9]+ - .* \([^()]*\)$/)) {
      line = $0
      sub(/^[[:space:]]*[0-9]+ - /, "", line)
      state = line; sub(/^.* \(/, "", state); sub(/\)$/, "", state)
      name = line; sub(/ \([^()]*\)$/, "", name)
      order[++count] = name; states[name] = state
      next
    }
    listing = 0
    if (match($0, /tests failed out of [0-9]+$/)) { total = $NF }
    next
  }
  /^Unable to find executable: / { pending = substr($0, 28); next }
  /^[0-9]+\/[0-9]+ Testing: / {
    current = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", current)
    missing[current] = pending; pending = ""
    last[current] = ""; skip[current] = ""; took[current] = ""; inside = 0; skipnext = 0
    next
  }
  current != "" && /^Test time = / { took[current] = $4 }
  current != "" && /^Output:$/ { getline; inside = 1; next }
  inside && /^<end of output>$/ { inside = 0; next }
  inside {
    if (skipnext) { skip[current] = $0; skipnext = 0 }
    if ($0 ~ /: Skipped$/) skipnext = 1
    if ($0 ~ /[^[:space:]]/) last[current] = $0
    next
  }
  END {
    for (i = 1; i <= count; ++i) {
      name = order[i]; state = states[name]; said = last[name]
      if (state == "Skipped") {
        what = "skipped"
        if (skip[name] != "") said = skip[name]
        sub(/^[Ss]kipped:? */, "", said)
      } else if (state == "Disabled") {
        what = "disabled (the build turned it off)"; said = ""
      } else if (state == "Not Run") {
        what = "not run"
        said = missing[name] != "" ? "unable to find the program " missing[name] : "ctest could not start it (see above)"
      } else if (state == "Timeout") {
        what = "timed out (stopped after " (took[name] != "" ? took[name] : timeout) " s)"
      } else if (state == "Failed") {
        what = "failed"
      } else {
        what = "failed (" state ")"
      }
      if (said == "" && what !~ /^disabled/) said = "(it printed nothing)"
      printf "  %s: %s%s\n", name, what, said == "" ? "" : ": " said
      ++kinds[what ~ /^skipped/ ? "skipped" : what ~ /^disabled/ ? "disabled" : "failed"]
    }
    printf "#%d %d %d %d\n", kinds["failed"], kinds["skipped"], kinds["disabled"], total
  }' "$summary" "$log" 2>/dev/null)

counts=$(tail -n 1 <<<"$report")
read -r failed skipped disabled total <<<"${counts#\#}"
if [[ -z ${failed:-} ]]; then
  echo "Could not read ctest's results (status $status)."
  exit $((status == 0 ? 1 : status))
fi
if ((failed + skipped + disabled == 0)); then
  if ((status == 0 && total > 0)); then
    echo "All $total tests ran and passed; none skipped."
  elif ((total == 0)); then
    echo "No test ran (status $status)."
    exit $((status == 0 ? 1 : status))
  else
    echo "ctest ended with status $status, naming no test."
  fi
  exit "$status"
fi
echo "Not passed: $failed failed or not run, $skipped skipped, $disabled disabled:"
sed '$d' <<<"$report"
exit "$status"
