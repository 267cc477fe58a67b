#!/bin/sh
# The x86-64 instruction-set levels side by side: network evaluations per
# second (network_bench: incremental updates along move trees, and the
# forward pass alone) and bench nodes per second, for every level this
# processor runs; the others are listed with what the processor lacks. Each
# level is built once in a folder of its own (MARVOLT_ARCH=<level>) under the
# build root. The runs go round the levels in turn, so that other work on the
# machine weighs on all alike; the figures are medians.
# With "auto", the levels of one MARVOLT_ARCH=auto executable are benched
# too (bench only; forced with MARVOLT_FORCE_ARCH, as the tests do).
# Usage: tools/benchmarks/levels.sh [runs] [build root] [auto] [network_bench depth]
#   defaults: 3 runs, build-levels, depth 3
set -eu
runs="${1:-3}"
root="${2:-build-levels}"
with_auto="${3:-}"
depth="${4:-3}"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
. "$source_dir/scripts/bench_report.sh"
levels="avx512vnni avx512 avx2 sse41 generic"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

build() {
  dir="$root/$1"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMARVOLT_ARCH="$1" -DMARVOLT_TESTS=OFF >/dev/null
  fi
  cmake --build "$dir" -j"${JOBS:-2}" --target marvolt network_bench >/dev/null
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }

runnable=""
for level in $levels; do
  build "$level"
  if "$root/$level/marvolt" compiler >"$work/$level.check" 2>&1; then
    runnable="$runnable $level"
  else
    echo "$level: not run here: $(sed -n 's/.*this processor lacks \([^.]*\)\..*/lacks \1/p' "$work/$level.check")"
  fi
done
if [ -n "$with_auto" ]; then
  build auto
fi

for _ in $(seq "$runs"); do
  for level in $runnable; do
    "$root/$level/tools/network_bench" "$depth" >"$work/nb" 2>&1
    sed -n 's/^incremental, along move trees  *[0-9]* evaluations .* \([0-9][0-9]*\) per second$/\1/p' "$work/nb" \
      >>"$work/$level.incremental"
    sed -n 's/^forward pass only  *[0-9]* evaluations .* \([0-9][0-9]*\) per second$/\1/p' "$work/nb" \
      >>"$work/$level.forward"
    "$root/$level/marvolt" bench >/dev/null 2>"$work/bench"
    bench_figure "Nodes/second" <"$work/bench" >>"$work/$level.nps"
    bench_figure "Nodes searched" <"$work/bench" >"$work/$level.nodes"
    if [ -n "$with_auto" ]; then
      MARVOLT_FORCE_ARCH=$level "$root/auto/marvolt" bench >/dev/null 2>"$work/bench"
      bench_figure "Nodes/second" <"$work/bench" >>"$work/$level.auto"
    fi
  done
done

printf '%-11s %22s %20s %16s %12s' level "network evals/s (tree)" "forward passes/s" "bench nodes/s" "bench nodes"
[ -z "$with_auto" ] || printf ' %18s' "auto bench nodes/s"
printf '\n'
for level in $runnable; do
  printf '%-11s %22s %20s %16s %12s' "$level" "$(median <"$work/$level.incremental")" \
    "$(median <"$work/$level.forward")" "$(median <"$work/$level.nps")" "$(cat "$work/$level.nodes")"
  [ -z "$with_auto" ] || printf ' %18s' "$(median <"$work/$level.auto")"
  printf '\n'
done
