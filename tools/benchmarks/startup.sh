#!/usr/bin/env bash
# Start-up time: from process start until "uciok" is printed, over N runs
# (default 20). The process then sees the end of its input and exits.
# Usage: tools/benchmarks/startup.sh [engine binary] [runs]
set -euo pipefail
engine="${1:-$(dirname "$0")/../../build/marvolt}"
runs="${2:-20}"

times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  # Reading stops at "uciok", so the time excludes the exit.
  printf 'uci\n' | "$engine" | while read -r line; do [[ $line == uciok ]] && break; done
  end=$(date +%s%N)
  times+=($(((end - start) / 1000)))
done
mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
sum=0
for t in "${times[@]}"; do sum=$((sum + t)); done
printf 'start-up to uciok over %d runs: min %d.%03d ms, median %d.%03d ms, mean %d.%03d ms\n' "$runs" \
  $((sorted[0] / 1000)) $((sorted[0] % 1000)) \
  $((sorted[runs / 2] / 1000)) $((sorted[runs / 2] % 1000)) \
  $((sum / runs / 1000)) $((sum / runs % 1000))
