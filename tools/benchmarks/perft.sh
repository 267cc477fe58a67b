#!/usr/bin/env bash
# Perft speed on one thread: nodes per second of "go perft N" (default 6)
# from the start position and from the Kiwipete middlegame position. The
# clock runs from sending "go perft" to the total, so start-up is not counted.
# Usage: tools/benchmarks/perft.sh [engine binary] [depth]
set -euo pipefail
engine="${1:-$(dirname "$0")/../../build/marvolt}"
depth="${2:-6}"

run() {
  local name="$1" position="$2" line start end nodes="" ms
  coproc ENGINE { "$engine"; }
  printf '%s\nisready\n' "$position" >&"${ENGINE[1]}"
  while read -r line <&"${ENGINE[0]}" && [[ $line != readyok ]]; do :; done
  start=$(date +%s%N)
  printf 'go perft %s\n' "$depth" >&"${ENGINE[1]}"
  while read -r line <&"${ENGINE[0]}"; do
    [[ $line == "Nodes searched: "* ]] && { nodes=${line#Nodes searched: }; break; }
  done
  end=$(date +%s%N)
  echo quit >&"${ENGINE[1]}"
  wait "$ENGINE_PID" || true
  ms=$(((end - start) / 1000000))
  ((ms > 0)) || ms=1
  printf '%-10s perft %d: %12d nodes %7d ms %12d nodes/s\n' "$name" "$depth" "$nodes" "$ms" \
    $((nodes * 1000 / ms))
}

run startpos "position startpos"
run kiwipete "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
