#!/bin/sh
# Drives an AddressSanitizer build of the engine through repeated option
# changes and reloads (tests/sessions/reloads.uci) with leak detection on,
# and fails on any sanitizer report.
#   scripts/lsan_reloads.sh ASAN_BUILD_DIR
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shared=${MARVOLT_SHARED_DIR:-$root/tests/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
default_network=$("$root/scripts/default_network.sh" "$build/marvolt")
network="$root/src/eval/network/$default_network"
head -c 100000 "$network" >"$work/damaged.nnue"
# Leaks are reported when the engine exits; a report fails the run.
ASAN_OPTIONS=detect_leaks=1:exitcode=23 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$root/tools/uci_session.sh" "$build/marvolt" "$root/tests/sessions/reloads.uci" \
  NETWORK="$network" DEFAULT_NETWORK="$default_network" DAMAGED="$work/damaged.nnue" SYZYGY="$shared/syzygy" LOG="$work/debug.log" \
  >/dev/null 2>"$work/stderr" || {
  cat "$work/stderr"
  echo "lsan_reloads: the engine failed or leaked" >&2
  exit 1
}
if grep -q -E 'Sanitizer|runtime error' "$work/stderr"; then
  cat "$work/stderr"
  exit 1
fi
echo "lsan_reloads: no leaks, no sanitizer reports"
