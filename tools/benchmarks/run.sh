#!/usr/bin/env bash
# Every speed figure of the project, each printed after the command that
# produced it: perft speed, bench nodes per second with each evaluation,
# thread scaling and time to depth, classical and network evaluations per
# second, tablebase probes per second, start-up time and the costs of
# start-up, "Hash" and "Threads" (costs.py).
#
#   tools/benchmarks/run.sh [--quick] [--threads N] [--build DIR] [--syzygy DIR]
#
# --quick     shorter runs (about a minute), at most 4 threads
# --threads   the largest thread count (default: the core count, 4 when quick)
# --build     the build folder with marvolt and tools/ (default: build)
# --syzygy    a folder of Syzygy files for the probe figures
#             (default: tests/data/syzygy of the clone)
#
# Run it on an idle machine: other work on the cores lowers every figure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
quick=false
threads=""
build="$root/build"
syzygy="$root/tests/data/syzygy"
while (($#)); do
  case "$1" in
    --quick) quick=true ;;
    --threads) threads="${2:?--threads needs a number}"; shift ;;
    --build) build="${2:?--build needs a folder}"; shift ;;
    --syzygy) syzygy="${2:?--syzygy needs a folder}"; shift ;;
    *) sed -n '8,15s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done

if $quick; then
  perft_depth=5 bench_depth=10 target_depth=16 startup_runs=5
  eval_args=(1000 5) network_depth=3 tb_positions=5000 costs_hash=256 costs_ready=1024 costs_threads=16
  : "${threads:=$(($(nproc) < 4 ? $(nproc) : 4))}"
else
  perft_depth=6 bench_depth=13 target_depth=20 startup_runs=20
  eval_args=(4000 20) network_depth=4 tb_positions=20000 costs_hash=4096 costs_ready=16384 costs_threads=64
  : "${threads:=$(nproc)}"
fi

engine="$build/marvolt"
for program in "$engine" "$build/tools/eval_bench" "$build/tools/network_bench" "$build/tools/tb_bench"; do
  [[ -x $program ]] || { echo "missing $program: build first (see README.md)" >&2; exit 1; }
done

# Prints the command, then its output indented.
run() {
  echo "\$ $*"
  "$@" 2>&1 | sed 's/^/  /'
}

echo "Marvolt benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $($quick && echo quick || echo full) run"
"$engine" compiler | sed -n 's/^Compilation settings include: */build: /p'
echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

echo; echo "== perft speed (one thread)"
run "$here/perft.sh" "$engine" "$perft_depth"

echo; echo "== search: bench by evaluation, thread scaling, time to depth"
"$here/search.sh" "$engine" "$threads" "$bench_depth" "$target_depth" | sed 1d

echo; echo "== evaluations per second"
run "$build/tools/eval_bench" "${eval_args[@]}"
run "$build/tools/network_bench" "$network_depth"

echo; echo "== tablebase probes"
if [[ -d $syzygy ]]; then
  run "$build/tools/tb_bench" "$syzygy" "$tb_positions"
else
  echo "skipped: no Syzygy folder $syzygy (give one with --syzygy)"
fi

echo; echo "== start-up"
run "$here/startup.sh" "$engine" "$startup_runs"

echo; echo "== costs of start-up, Hash and Threads"
if command -v python3 >/dev/null; then
  run python3 "$here/costs.py" --runs "$startup_runs" --hash "$costs_hash" --ready "$costs_ready" --threads "$costs_threads" "$engine"
else
  echo "skipped: needs python3"
fi
