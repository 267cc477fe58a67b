#!/usr/bin/env bash
# The WebAssembly engine side by side with the native avx2 build, in one
# run: bench nodes per second under node (128-bit SIMD threaded build,
# scalar build, single-threaded SIMD build) on one thread and on four;
# the sizes of what a browser downloads, raw and compressed; in headless
# Chromium, the time from a page's start to the engine's first bestmove
# (tools/benchmarks/web_load.mjs); and the bytes on the wire of a first
# visit of the page and the npm tarball's size (web_wire.mjs). The runs go round the builds in
# turn, so that other work on the machine weighs on all alike; the figures
# are medians.
# Usage: tools/benchmarks/web.sh [runs, default 3]
# with the builds of docs/web.md in build, build-wasm, build-wasm-scalar and
# build-wasm-single, and the page built (node web/app/scripts/build.mjs).
set -euo pipefail
runs="${1:-3}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
scripts/setup.sh zstd brotli
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

names=(native-avx2 wasm-simd128 wasm-scalar wasm-single)
commands=("build/marvolt" "node build-wasm/marvolt.js" "node build-wasm-scalar/marvolt.js"
  "node build-wasm-single/marvolt.js")
for file in build/marvolt build-wasm/marvolt.js build-wasm-scalar/marvolt.js build-wasm-single/marvolt.js \
  build-wasm/package/dist/marvolt-single.delta \
  build-wasm/app/index.html; do
  [[ -f $file ]] || { echo "web.sh: $file is missing (docs/web.md says how to build it)" >&2; exit 1; }
done

# bench's report goes to standard error: its nodes per second.
speed() { $1 bench 16 "$2" 2>&1 >/dev/null | sed -n 's/^Nodes\/second *: *//p'; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for threads in 1 4; do
  for ((run = 0; run < runs; ++run)); do
    for i in "${!names[@]}"; do
      # The single-threaded build searches with one thread whatever is asked.
      [[ ${names[$i]} == wasm-single && $threads != 1 ]] && continue
      speed "${commands[$i]}" "$threads" >>"$work/${names[$i]}.$threads"
    done
  done
done

echo "bench nodes per second (median of $runs), and against native avx2"
printf '  %-14s %12s %8s %12s %8s\n' build "1 thread" "" "4 threads" ""
native1=$(median <"$work/native-avx2.1")
native4=$(median <"$work/native-avx2.4")
for name in "${names[@]}"; do
  one=$(median <"$work/$name.1")
  four="-" four_ratio=""
  if [[ -s $work/$name.4 ]]; then
    four=$(median <"$work/$name.4")
    four_ratio=$(awk -v a="$four" -v b="$native4" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '  %-14s %12s %8s %12s %8s\n' "$name" "$one" "$(awk -v a="$one" -v b="$native1" 'BEGIN { printf "%.2f", a / b }')" \
    "$four" "$four_ratio"
done

echo
echo "download sizes in bytes: raw, gzip -9, brotli -q 11 (what the page's server sends), zstd -19"
# The files of one entry joined, each measured as one transfer would be.
size_line() {
  local label=$1
  shift
  cat "$@" >"$work/joined"
  printf '  %-38s %10s %10s %10s %10s\n' "$label" "$(wc -c <"$work/joined")" "$(gzip -9c "$work/joined" | wc -c)" \
    "$(brotli -q 11 --large_window=24 -c "$work/joined" | wc -c)" "$(zstd -19 -q -c "$work/joined" | wc -c)"
}
size_line "engine, threaded: marvolt.wasm" build-wasm/marvolt.wasm
size_line "  marvolt.js + marvolt.worker.js" build-wasm/marvolt.js build-wasm/marvolt.worker.js
size_line "engine, one thread: marvolt.wasm" build-wasm-single/marvolt.wasm
size_line "  as the package's delta" build-wasm/package/dist/marvolt-single.delta
size_line "  marvolt.js" build-wasm-single/marvolt.js
size_line "  of which the network (in the .wasm)" src/eval/network/nn-c3ca321c51c9.nnue
page_files=(build-wasm/app/index.html)
for file in build-wasm/app/assets/* build-wasm/app/engine/{worker-browser,delta}.js; do
  [[ $file == *.br || $file == *.gz ]] || page_files+=("$file")
done
size_line "page: HTML, JavaScript and CSS" "${page_files[@]}"

echo
node tools/benchmarks/web_load.mjs "$runs"
echo
node tools/benchmarks/web_wire.mjs
