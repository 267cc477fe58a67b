#!/usr/bin/env bash
# Perft speed on one thread: nodes per second of "go perft N" (default 6)
# from the start position and from the Kiwipete middlegame position.
# Usage: tools/bench_perft.sh [engine binary] [depth]
set -euo pipefail
engine="${1:-$(dirname "$0")/../build/marvolt}"
depth="${2:-6}"

run() {
  local name="$1" position="$2"
  local start end output nodes ms
  start=$(date +%s%N)
  output=$(printf '%s\ngo perft %s\nquit\n' "$position" "$depth" | "$engine")
  end=$(date +%s%N)
  nodes=$(sed -n 's/^Nodes searched: //p' <<<"$output")
  ms=$(((end - start) / 1000000))
  ((ms > 0)) || ms=1
  printf '%-10s perft %d: %12d nodes %7d ms %12d nodes/s\n' "$name" "$depth" "$nodes" "$ms" \
    $((nodes * 1000 / ms))
}

run startpos "position startpos"
run kiwipete "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
