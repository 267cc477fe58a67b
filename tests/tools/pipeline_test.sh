#!/usr/bin/env bash
# The whole network pipeline on a tiny scale: self-play data, one short
# epoch of training, export, and the engine evaluating and searching with
# the exported file. Catches any of the steps drifting apart.
#   pipeline_test.sh DATAGEN TRAINER ENGINE DATACONV
set -euo pipefail
datagen="$1" trainer="$2" engine="$3" dataconv="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One worker: the same games every run, so that the network trained below,
# and its agreement with its quantised form, are the same every run.
"$datagen" --output "$work/data.txt" --workers 1 --nodes 300 --seed 7 --positions 3000 2>"$work/datagen.log" >/dev/null
lines=$(wc -l <"$work/data.txt")
[[ $lines -ge 3000 ]] || { echo "datagen wrote only $lines positions"; cat "$work/datagen.log"; exit 1; }

# The binary game form gives the text back exactly, and is the trainer's
# data as well as the text.
"$dataconv" "$work/data.txt" "$work/data.mvg" 2>"$work/dataconv.log"
"$dataconv" "$work/data.mvg" - 2>>"$work/dataconv.log" | cmp - "$work/data.txt" ||
  { cat "$work/dataconv.log"; echo "the round trip through data.mvg changed the text"; exit 1; }
# Games written again in the current form are the same bytes; text and
# games together are refused.
{ "$dataconv" "$work/data.mvg" "$work/again.mvg" 2>>"$work/dataconv.log" && cmp "$work/data.mvg" "$work/again.mvg"; } ||
  { cat "$work/dataconv.log"; echo "writing data.mvg again changed it"; exit 1; }
if "$dataconv" "$work/data.mvg" "$work/data.txt" "$work/again.mvg" 2>/dev/null; then echo "dataconv took text for games"; exit 1; fi

"$trainer" --data "$work/data.txt" --out "$work/run" --epochs 1 --batch 256 --threads 2 --validation 300 \
  --check 300 --ema 0.99 2>"$work/trainer.log"
cat "$work/trainer.log"
grep -q '^epoch 1/1: loss' "$work/trainer.log" || { echo "no epoch line"; exit 1; }
for f in network epoch-1 epoch-1-ema; do
  [[ $(stat -c %s "$work/run/$f.nnue") -eq 21022697 ]] || { echo "wrong size of $f.nnue"; exit 1; }
done
grep -q '^epoch 1/1: validation loss of the weight average' "$work/trainer.log" || { echo "no average"; exit 1; }
# The quantised network must agree with the float one up to rounding.
mean=$(sed -n 's/.*mean difference \([0-9.]*\),.*/\1/p' "$work/trainer.log")
awk -v m="$mean" 'BEGIN { exit !(m != "" && m < 10) }' || { echo "mean difference $mean"; exit 1; }

# A second run, on the same positions in the binary form, resumes from the
# checkpoint and has nothing left to do.
"$trainer" --data "$work/data.mvg" --out "$work/run" --epochs 1 --batch 256 --threads 2 --validation 300 \
  --check 300 2>"$work/resume.log"
grep -q 'resuming' "$work/resume.log" || { echo "no resume"; cat "$work/resume.log"; exit 1; }
read_text=$(sed -n 's/^\([0-9]*\) positions read.*/\1/p' "$work/trainer.log")
read_games=$(sed -n 's/^\([0-9]*\) positions read.*/\1/p' "$work/resume.log")
[[ -n $read_text && $read_text == "$read_games" ]] || { echo "read $read_text from text, $read_games from games"; exit 1; }

# Mistakes get a message and status 1, never a network trained on nothing
# or an uncaught exception.
expect_failure() {
  local message="$1"
  shift
  if "$trainer" "$@" --threads 2 >"$work/mistake.log" 2>&1; then
    echo "trainer $* succeeded"
    exit 1
  fi
  grep -q "$message" "$work/mistake.log" || { cat "$work/mistake.log"; echo "no message '$message'"; exit 1; }
}
# A checkpoint cut short (or of an older form) is refused, and nothing of
# the earlier run is replaced; --start-over begins again on purpose.
cp "$work/run/best.nnue" "$work/best.before"
cp "$work/run/checkpoint.bin" "$work/checkpoint.before"
truncate -s 1000000 "$work/run/checkpoint.bin"
expect_failure 'cannot resume from .*checkpoint.bin: cut short' --data "$work/data.txt" --out "$work/run" --epochs 2 \
  --batch 256 --validation 300 --check 300
cmp -s "$work/run/best.nnue" "$work/best.before" || { echo "best.nnue replaced"; exit 1; }
"$trainer" --data "$work/data.txt" --out "$work/run" --epochs 1 --batch 256 --threads 2 --validation 300 \
  --check 300 --start-over 2>"$work/again.log" || { cat "$work/again.log"; echo "--start-over failed"; exit 1; }
grep -q '^epoch 1/1: loss' "$work/again.log" || { cat "$work/again.log"; echo "--start-over did not train"; exit 1; }
[[ -z $(find "$work/run" -name '*.part-*') ]] || { echo "temporary files left"; exit 1; }
# An epoch whose network cannot be written (a folder stands in its place)
# ends the run with status 1 instead of training on toward nothing.
mkdir -p "$work/blocked/epoch-1.nnue"
expect_failure 'cannot write .*epoch-1.nnue' --data "$work/data.txt" --out "$work/blocked" --epochs 2 --batch 256 \
  --validation 300 --check 300
grep -q '^epoch 2/2' "$work/mistake.log" && { echo "trained on after a failed write"; exit 1; }
# A data folder or a file of junk is no data.
mkdir "$work/folder.txt"
expect_failure 'a folder' --data "$work/data.txt" --data "$work/folder.txt" --out "$work/other"
head -c 100000 /dev/urandom >"$work/junk.txt"
expect_failure 'unusable lines' --data "$work/data.txt" --data "$work/junk.txt" --out "$work/other"
expect_failure 'fewer than one batch of 16384' --data "$work/data.txt" --out "$work/few"
[[ ! -e $work/few/network.nnue ]] || { echo "a network was written"; exit 1; }
expect_failure 'cannot create the output folder' --data "$work/data.txt" --out "$work/data.txt/run"
expect_failure 'no --data file given' --out "$work/run"
expect_failure 'unknown option --bach' --data "$work/data.txt" --bach 256
"$trainer" --help | grep -q '^usage: trainer' || { echo "no usage from --help"; exit 1; }

out=$(printf 'setoption name EvalFile value %s\nposition startpos moves e2e4\neval\ngo depth 4\nquit\n' \
  "$work/run/network.nnue" | "$engine")
echo "$out" | grep -q '^NNUE evaluation' || { echo "$out"; echo "no network line in eval"; exit 1; }
echo "$out" | grep -q "^info string NNUE evaluation using $work/run/network.nnue enabled" ||
  { echo "$out"; echo "network not in use"; exit 1; }
echo "$out" | grep -q '^bestmove [a-h][1-8]' || { echo "$out"; echo "no bestmove"; exit 1; }
echo "pipeline ok: $lines positions"
