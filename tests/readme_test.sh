#!/usr/bin/env bash
# The README's first steps, run as the README writes them, on a built tree:
# every shell block of its "Getting started" and "Networks" sections (but
# the set-up, scripts/setup.sh and cmake, which made this build) must print
# what the checks below expect. A block without a check, or a check whose
# command has left the README, fails the test, so that the two cannot drift.
#   readme_test.sh README BUILD_DIR SOURCE_DIR
set -uo pipefail
readme="$1" build="$2" source="$3"
sections=("Getting started" "Networks")

# A line of the block, then a line its output must have (grep -E).
checks=(
  "build/marvolt go depth 12"  "^info depth 12 "
  "build/marvolt go depth 12"  "^bestmove [a-h][1-8][a-h][1-8]( ponder [a-h][1-8][a-h][1-8])?$"
  "build/marvolt go perft 5"   "^Nodes searched: 4865609$"
  "build/marvolt bench"        "^Nodes searched  : 4592898$"
  "position startpos moves e2e4 e7e5"  "^info depth 10 "
  "position startpos moves e2e4 e7e5"  "^bestmove [a-h][1-8][a-h][1-8]"
  "build/tools/datagen --positions 20000 --nodes 1000"  "^datagen: done: positions 2[0-9]{4} "
  "build/tools/datagen --positions 20000 --nodes 1000"  "^info string NNUE evaluation using data/trainer/network.nnue enabled$"
  "build/tools/datagen --positions 20000 --nodes 1000"  "^info depth 8 "
  "build/tools/datagen --positions 20000 --nodes 1000"  "^bestmove [a-h][1-8][a-h][1-8]"
)

. "$(dirname "$0")/support.sh"
ln -s "$(cd "$build" && pwd)" "$work/build"
for folder in tools scripts; do ln -s "$(cd "$source" && pwd)/$folder" "$work/$folder"; done

# The blocks of the sections: runs of lines indented by four spaces, each
# written to its own file with the indent taken off.
awk -v names="$(printf '%s\n' "${sections[@]}")" -v out="$work/block" '
  BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; ++i) wanted["## " list[i]] = 1 }
  /^## / { inside = ($0 in wanted); open_block = 0; next }
  !inside { next }
  /^    / { if (!open_block) { ++count; open_block = 1 } print substr($0, 5) > (out count); next }
  { open_block = 0 }' "$readme"

used=()
for file in "$work"/block*; do
  [[ -e $file ]] || { fail "no command blocks in the sections ${sections[*]} of $readme"; break; }
  first=$(head -n 1 "$file")
  case $first in
    "scripts/setup.sh "* | "cmake "* | "setoption "*) continue ;;  # the set-up, or lines typed to the engine
  esac
  patterns=()
  for ((i = 0; i < ${#checks[@]}; i += 2)); do
    if grep -qxF -- "${checks[i]}" "$file"; then
      patterns+=("${checks[i + 1]}")
      used[i]=1
    fi
  done
  if ((${#patterns[@]} == 0)); then
    fail "a README command has no check here: $first"
    continue
  fi
  output=$(cd "$work" && timeout 600 bash -eo pipefail "$file" 2>&1)
  status=$?
  ((status == 0)) || { fail "status $status from: $(cat "$file")"; echo "$output" | tail -n 20; continue; }
  for pattern in "${patterns[@]}"; do
    grep -qE -- "$pattern" <<<"$output" || { fail "no line matching '$pattern' from: $first"; echo "$output" | tail -n 20; }
  done
done
for ((i = 0; i < ${#checks[@]}; i += 2)); do
  [[ -n ${used[i]:-} ]] || fail "checked command no longer in the README: ${checks[i]}"
done
finish
echo "README commands ok"
