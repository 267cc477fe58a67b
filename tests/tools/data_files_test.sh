#!/usr/bin/env bash
# The data tools under hostile inputs and failing outputs: nothing they
# had is destroyed, and nothing failed is reported as success.
#   data_files_test.sh DATACONV FIXTURE_FOLDER
set -uo pipefail
dataconv="$1" fixtures="$2"
. "$(dirname "$0")/../support.sh"

# $1: what is expected; the rest: the command. Passes when it fails with a message.
expect_refusal() {
  local what="$1"
  shift
  if "$@" >"$work/out.log" 2>&1; then fail "$what: status 0"; fi
  [[ -s $work/out.log ]] || fail "$what: no message"
}

game="$fixtures/one_game.txt"
"$dataconv" "$game" "$work/good.mvg" 2>/dev/null || fail "the fixture does not convert"
cp "$work/good.mvg" "$work/kept.mvg"
{ "$dataconv" "$work/good.mvg" "$work/good.txt" 2>/dev/null && cmp -s "$work/good.txt" "$game"; } ||
  fail "the fixture does not come back"

# dataconv: an existing output survives every failed conversion.
mkdir "$work/folder.txt"
{ cat "$game"; echo 'not a position'; } >"$work/junk.txt"
head -c 300 "$game" >"$work/cut.txt"
for case in 'folder.txt:a folder' 'junk.txt:junk.txt:13: not a line' 'cut.txt:cut.txt:4: cut off' 'missing.txt:No such'; do
  input="${case%%:*}" message="${case#*:}"
  expect_refusal "dataconv $input" "$dataconv" "$work/$input" "$work/kept.mvg"
  grep -q "$message" "$work/out.log" || fail "dataconv $input: no '$message' in: $(cat "$work/out.log")"
  cmp -s "$work/kept.mvg" "$work/good.mvg" || fail "dataconv $input changed the output"
done
# A .mvg followed by the start of another one, or bytes flipped: refused.
{ cat "$work/good.mvg"; head -c 40 "$work/good.mvg"; } >"$work/tail.mvg"
expect_refusal "dataconv of a cut-off record" "$dataconv" "$work/tail.mvg" "$work/good.txt"
cmp -s "$work/good.txt" "$game" || fail "a failed conversion changed the text output"

# Writes that fail: a full device, a file size limit.
expect_refusal "dataconv to /dev/full" "$dataconv" "$work/good.mvg" /dev/full
grep -q 'No space' "$work/out.log" || fail "a full device is not named: $(cat "$work/out.log")"
# (The limit is the converter's alone: its messages go through a pipe.)
expect_refusal "dataconv over the file size limit" \
  bash -c "trap '' XFSZ; (ulimit -f 0; exec '$dataconv' '$work/good.mvg' '$work/good.txt') 2>&1 | cat; exit \${PIPESTATUS[0]}"
grep -q 'File too large' "$work/out.log" || fail "a file size limit is not named: $(cat "$work/out.log")"
cmp -s "$work/good.txt" "$game" || fail "a write failure changed the output"
[[ -z $(find "$work" -name '*.part-*') ]] || fail "a temporary file was left: $(find "$work" -name '*.part-*')"

finish
echo "data files ok"
