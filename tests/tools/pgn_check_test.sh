#!/usr/bin/env bash
# pgn_check on files that hold no game (nothing, random bytes, movetext
# without tags): status 1 with a message naming the file, never "0 games,
# 0 faulty" and success; a real game beside them still passes.
#   pgn_check_test.sh PGN_CHECK
set -uo pipefail
pgn_check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

: >"$work/empty.pgn"
printf '\x8f\x03\xff\x00PK\x03\x04\n\xe2\x28\xa1 [\x01\n' >"$work/bytes.pgn"
printf '1. f3 e5 2. g4 Qh4# 0-1\n' >"$work/untagged.pgn"
{
  for tag in 'Event "t"' 'Site "?"' 'Date "2027.01.04"' 'Round "1"' 'White "a"' 'Black "b"' 'Result "0-1"'; do
    echo "[$tag]"
  done
  printf '\n1. f3 e5 2. g4 Qh4# 0-1\n\n'
} >"$work/game.pgn"

"$pgn_check" "$work/game.pgn" >"$work/out.log" 2>&1 || fail "a real game: $(cat "$work/out.log")"
for name in empty bytes untagged; do
  "$pgn_check" "$work/game.pgn" "$work/$name.pgn" >"$work/out.log" 2>&1
  status=$?
  [[ $status -eq 1 ]] || fail "$name.pgn: status $status, not 1"
  grep -q "$name.pgn: no game" "$work/out.log" || fail "$name.pgn: no message: $(cat "$work/out.log")"
done

[[ $failures -eq 0 ]] || exit 1
echo "pgn_check ok"
