#!/usr/bin/env bash
# Checks a build of Marvolt that runs under an emulator (the Windows build
# under wine, the ARM64 build under qemu) against the native build:
#   scripts/cross_check.sh [--windows] [--full] NATIVE -- COMMAND...
# for example
#   scripts/cross_check.sh --windows build/marvolt -- wine build-windows/marvolt.exe
#   scripts/cross_check.sh build/marvolt -- qemu-aarch64 -L /usr/aarch64-linux-gnu build-arm64/marvolt
# Both engines get the session tests/sessions/cross_platform.uci (options,
# tablebase probes through a folder list, evaluations, perft, a search, the
# debug log), whose outputs must be equal once times and speeds are taken
# out, two searches on four threads, a network file found in the folder of
# the executable (the last word of COMMAND), and "bench" at a shallow depth ("bench 16 1 6"; --full: the default
# depth), whose node counts must be equal. --windows gives the emulated
# engine its paths in Windows form (drive letters, "\", ";" between
# folders). The tablebase files are the clone's own, tests/data/syzygy.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/bench_report.sh"
windows=false
bench_args=(16 1 6)
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --windows) windows=true ;;
    --full) bench_args=() ;;
    *) echo "cross_check: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ $# -lt 3 || $2 != -- ]]; then
  echo "usage: scripts/cross_check.sh [--windows] [--full] NATIVE -- COMMAND..." >&2
  exit 2
fi
native=$1
shift 2
emulated=("$@")

# Quiet wine, and no offer to install its .NET and HTML add-ons.
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tables="$root/tests/data/syzygy"
[[ -d $tables ]] || { echo "cross_check: no tablebase folder $tables" >&2; exit 1; }

# tools/uci_session.sh starts one program: the emulated command behind a script.
printf '#!/bin/sh\nexec' >"$work/emulated"
printf ' %q' "${emulated[@]}" >>"$work/emulated"
printf '\n' >>"$work/emulated"
chmod +x "$work/emulated"

# The clock's figures differ from run to run; everything else must not. A
# slow run also reports the current move and a window's failures, which
# come only after three seconds of a search.
normalise() {
  tr -d '\r' | sed -E '/ currmove | (upper|lower)bound /d; s/ (time|nps|hashfull) [0-9]+//g'
}

session() {
  local engine=$1 tables_list=$2 tables_backwards=$3 log=$4
  "$root/tools/uci_session.sh" "$engine" "$root/tests/sessions/cross_platform.uci" \
    TABLES="$tables_list" TABLES_BACKWARDS="$tables_backwards" LOG="$log"
}

missing="$work/no-such-folder"
session "$native" "$missing:$tables" "$tables/:$missing" "$work/native.log" | normalise >"$work/native.out"
if $windows; then
  wtables=$(winepath -w "$tables")
  wmissing=$(winepath -w "$missing")
  wlog=$(winepath -w "$work/emulated.log")
  session "$work/emulated" "$wmissing;$wtables" "$wtables\\;$wmissing" "$wlog" | normalise >"$work/emulated.out"
else
  session "$work/emulated" "$missing:$tables" "$tables/:$missing" "$work/emulated.log" |
    normalise >"$work/emulated.out"
fi

failed=0
check() {
  if [[ $2 == ok ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failed=1
  fi
}

found=$(grep -c '^info string Found [1-9][0-9]* tablebases$' "$work/emulated.out" || true)
check "tablebase folder lists read (2 lists)" "$([[ $found == 2 ]] && echo ok)"
if diff -u "$work/native.out" "$work/emulated.out" >"$work/session.diff"; then
  check "session output equal to the native build's ($(wc -l <"$work/native.out") lines)" ok
else
  check "session output equal to the native build's" no
  head -n 40 "$work/session.diff"
fi
# Threads share the table, so only the search's end is compared.
printf '%s\n' "setoption name Threads value 4" "setoption name Hash value 64" "position startpos moves d2d4" \
  "go depth 14" "%wait bestmove" "go movetime 500" "%wait bestmove" >"$work/threads.uci"
moves=$("$root/tools/uci_session.sh" "$work/emulated" "$work/threads.uci" | tr -d '\r' | grep -c '^bestmove [a-h][1-8]' || true)
check "threaded searches, 4 threads" "$([[ $moves == 2 ]] && echo ok)"
# A network file is also looked for in the executable's folder: a copy of
# the engine (the last word of COMMAND) with a network beside it, started
# from another folder.
mkdir -p "$work/beside" "$work/elsewhere"
cp "${emulated[-1]}" "$work/beside/"
cp "$root/src/eval/network/$("$root/scripts/default_network.sh" "$native")" "$work/beside/beside.nnue"
printf '#!/bin/sh\nexec' >"$work/copied"
printf ' %q' "${emulated[@]:0:${#emulated[@]}-1}" "$work/beside/$(basename "${emulated[-1]}")" >>"$work/copied"
printf '\n' >>"$work/copied"
chmod +x "$work/copied"
printf '%s\n' "setoption name EvalFile value beside.nnue" "go depth 2" "%wait bestmove" >"$work/beside.uci"
beside=$(cd "$work/elsewhere" && { "$root/tools/uci_session.sh" "$work/copied" "$work/beside.uci" | tr -d '\r' |
  grep -c '^info string NNUE evaluation using beside.nnue enabled$' || true; })
check "network file found beside the executable" "$([[ $beside == 1 ]] && echo ok)"
logged=$(tr -d '\r' <"$work/emulated.log" | grep -c -x -e '>> isready' -e '<< readyok' || true)
check "debug log written" "$([[ $logged == 2 ]] && echo ok)"

native_nodes=$(bench_nodes "$native" bench "${bench_args[@]}")
emulated_nodes=$(bench_nodes "${emulated[@]}" bench "${bench_args[@]}")
check "bench ${bench_args[*]:-(default)}: native \"$native_nodes\", emulated \"$emulated_nodes\"" \
  "$([[ -n $native_nodes && $native_nodes == "$emulated_nodes" ]] && echo ok)"

exit "$failed"
