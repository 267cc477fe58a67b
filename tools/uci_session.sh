#!/usr/bin/env bash
# Drives an engine through a session file (for the sanitizer runs, and for
# scripts that must wait for a bestmove before the input ends):
#   tools/uci_session.sh ENGINE SESSION_FILE|- [NAME=VALUE ...]
# "-" reads the session from standard input.
# Every line of the session is sent to the engine, with each @NAME@ replaced
# by its VALUE, except:
#   # ...            a comment
#   %wait WORD       wait for an output line starting with WORD, after the
#                    line the last wait found
#   %sleep SECONDS   pause
#   %repeat N        send the following lines up to "%end" N times
# After the last line "quit" is sent and the engine's exit awaited. The exit
# status is the engine's; its standard output and then its standard error
# (where sanitizers report) are copied to ours. UCI_SESSION_TIMEOUT (seconds, default 300) bounds every wait.
set -euo pipefail

engine=$1
session=$2
shift 2
timeout=${UCI_SESSION_TIMEOUT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
errors=$work/errors
output=$work/output

substitute() {
  local line=$1 pair
  for pair in "${substitutions[@]}"; do
    line=${line//@${pair%%=*}@/${pair#*=}}
  done
  printf '%s\n' "$line"
}
substitutions=("$@")

# The output goes to a file, so that the engine never blocks on a full pipe.
mkfifo "$work/input"
: >"$output"
"$engine" <"$work/input" >"$output" 2>"$errors" &
engine_pid=$!
exec 3>"$work/input"

fail() {
  echo "uci_session: $1" >&2
  echo "--- last engine output:" >&2
  tail -n 20 "$output" >&2
  echo "--- engine standard error:" >&2
  cat "$errors" >&2
  kill "$engine_pid" 2>/dev/null || true
  exit 1
}

# Waits for a line starting with the word after the last line waited for.
consumed=0
wait_for() {
  local word=$1 start=$SECONDS found
  while true; do
    found=$(awk -v from="$consumed" -v word="$word" 'NR > from && index($0, word) == 1 { print NR; exit }' "$output")
    [[ -n $found ]] && break
    kill -0 "$engine_pid" 2>/dev/null || fail "the engine ended while waiting for \"$word\""
    ((SECONDS - start < timeout)) || fail "no line starting with \"$word\" within $timeout s"
    sleep 0.02
  done
  consumed=$found
}

run_line() {
  local line=$1
  case $line in
    '#'* | '') ;;
    '%wait '*) wait_for "${line#%wait }" ;;
    '%sleep '*) sleep "${line#%sleep }" ;;
    *) substitute "$line" >&3 || fail "the engine ended early" ;;
  esac
}

if [[ $session == - ]]; then
  mapfile -t lines
else
  mapfile -t lines <"$session"
fi
i=0
while ((i < ${#lines[@]})); do
  line=${lines[i]}
  if [[ $line == '%repeat '* ]]; then
    count=${line#%repeat }
    body=()
    i=$((i + 1))
    while ((i < ${#lines[@]})) && [[ ${lines[i]} != '%end' ]]; do
      body+=("${lines[i]}")
      i=$((i + 1))
    done
    for ((n = 0; n < count; ++n)); do
      for b in "${body[@]}"; do run_line "$b"; done
    done
  else
    run_line "$line"
  fi
  i=$((i + 1))
done

echo quit >&3 || true
exec 3>&-
status=0
wait "$engine_pid" || status=$?
cat "$output"
cat "$errors" >&2
exit "$status"
