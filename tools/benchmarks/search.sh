#!/usr/bin/env bash
# Search speed figures, each after the command that produced it:
# - bench nodes per second on one thread with the classical evaluation, the
#   network and the default mix;
# - bench nodes per second with 1, 2, 4, ... threads up to MAX_THREADS
#   (default: the core count), and MAX_THREADS itself;
# - the time to reach DEPTH (default 20) from the start position with one
#   thread and with MAX_THREADS.
# Usage: tools/benchmarks/search.sh [engine] [max threads] [bench depth] [depth]
set -euo pipefail
engine="${1:-$(dirname "$0")/../../build/marvolt}"
max_threads="${2:-$(nproc)}"
bench_depth="${3:-13}"
target_depth="${4:-20}"
. "$(dirname "$0")/../../scripts/bench_report.sh"

# bench HASH THREADS DEPTH default depth EVALUATION; its report is on stderr.
bench() {
  local report
  echo "\$ $engine bench $*"
  report=$("$engine" bench "$@" 2>&1 >/dev/null)
  printf '  %d nodes in %d ms: %d nodes/s\n' "$(bench_figure "Nodes searched" <<<"$report")" \
    "$(bench_figure "Total time (ms)" <<<"$report")" "$(bench_figure "Nodes/second" <<<"$report")"
}

# The main search's time at the last "info depth N" line with a principal
# variation. The engine runs as a coprocess because the end of its input
# would stop the search.
time_to_depth() {
  local threads="$1" line time=""
  echo "\$ $engine   then: setoption name Threads value $threads; position startpos; go depth $target_depth"
  coproc ENGINE { "$engine"; }
  printf 'setoption name Threads value %s\nposition startpos\ngo depth %s\n' "$threads" "$target_depth" >&"${ENGINE[1]}"
  while read -r line <&"${ENGINE[0]}"; do
    [[ $line == "info depth $target_depth "*" pv "* && $line =~ \ time\ ([0-9]+) ]] && time=${BASH_REMATCH[1]}
    [[ $line == bestmove* ]] && break
  done
  echo quit >&"${ENGINE[1]}"
  wait "$ENGINE_PID" || true
  echo "  depth $target_depth in ${time:-?} ms"
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for evaluation in classical NNUE mixed; do
  bench 16 1 "$bench_depth" default depth "$evaluation"
done
for ((threads = 2; threads < max_threads; threads *= 2)); do
  bench 16 "$threads" "$bench_depth" default depth mixed
done
((max_threads > 1)) && bench 16 "$max_threads" "$bench_depth" default depth mixed
time_to_depth 1
((max_threads > 1)) && time_to_depth "$max_threads"
exit 0
