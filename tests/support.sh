# shellcheck shell=sh
# What the shell tests share, sourced by each (sh or bash):
#   . "$(dirname "$0")/support.sh"      (tests/tools: ../support.sh)
# $work: a fresh folder, removed when the test exits.
# fail MESSAGE...   reports a failed check and lets the test go on.
# finish [FILE]     ends the test with status 1 when a check failed, after
#                   showing FILE (the output the checks read) when given;
#                   returns when every check so far passed.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# shellcheck disable=SC2120 # FILE is optional
finish() {
  [ "$failures" -eq 0 ] && return 0
  if [ $# -gt 0 ]; then
    echo "--- $1:"
    cat "$1"
  fi
  exit 1
}
