#!/usr/bin/env bash
# Bench speed of two builds, taken in turn (A B A B ...) so that both see the
# same load. For each run: nodes per second as bench reports it (wall clock)
# and nodes per second of processor time (the engine's user and system time
# during the bench, start-up left out), which a busy machine disturbs less.
# Then the median of the per-pair ratios A/B of both. The node counts must
# agree when the search is the same.
# Usage: tools/benchmarks/compare.sh ENGINE_A ENGINE_B [runs] [bench arguments]
#   e.g. tools/benchmarks/compare.sh build/marvolt ../old/build/marvolt 10 16 1 13 default depth NNUE
set -euo pipefail
a="${1:?engine A}"
b="${2:?engine B}"
runs="${3:-10}"
shift $(($# < 3 ? $# : 3))
args=("$@")
((${#args[@]})) || args=(16 1 13 default depth mixed)
ticks_per_second=$(getconf CLK_TCK)
. "$(dirname "$0")/../../scripts/bench_report.sh"

# The user and system time of a process so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Prints "nodes wall_nodes_per_second cpu_nodes_per_second" of one bench run.
bench() {
  local line report="" nodes nps start end
  coproc ENGINE { exec "$1" 2>&1; }
  echo isready >&"${ENGINE[1]}"
  # A Windows build under wine ends its lines with "\r".
  while read -r line <&"${ENGINE[0]}" && [[ ${line%$'\r'} != readyok ]]; do :; done
  start=$(cpu_ticks "$ENGINE_PID")
  echo "bench ${args[*]}" >&"${ENGINE[1]}"
  while read -r line <&"${ENGINE[0]}"; do
    report+="${line%$'\r'}"$'\n'
    [[ $line == "Nodes/second"* ]] && break
  done
  nodes=$(bench_figure "Nodes searched" <<<"$report")
  nps=$(bench_figure "Nodes/second" <<<"$report")
  end=$(cpu_ticks "$ENGINE_PID")
  echo quit >&"${ENGINE[1]}"
  wait "$ENGINE_PID" || true
  echo "$nodes $nps $((nodes * ticks_per_second / (end - start > 0 ? end - start : 1)))"
}

median() {
  sort -n | awk '{r[NR] = $1} END {m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
    printf "%.4f (min %.4f, max %.4f)", m, r[1], r[NR]}'
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; bench ${args[*]}"
wall=() cpu=()
for ((i = 1; i <= runs; i++)); do
  read -r nodes_a wall_a cpu_a < <(bench "$a")
  read -r nodes_b wall_b cpu_b < <(bench "$b")
  wall+=("$(awk -v x="$wall_a" -v y="$wall_b" 'BEGIN {printf "%.4f", x / y}')")
  cpu+=("$(awk -v x="$cpu_a" -v y="$cpu_b" 'BEGIN {printf "%.4f", x / y}')")
  printf 'run %2d: A %8d wall %8d cpu nodes/s (%d nodes)  B %8d wall %8d cpu nodes/s (%d nodes)\n' "$i" \
    "$wall_a" "$cpu_a" "$nodes_a" "$wall_b" "$cpu_b" "$nodes_b"
done
echo "median A/B over $runs pairs: wall $(printf '%s\n' "${wall[@]}" | median), cpu $(printf '%s\n' "${cpu[@]}" | median)"
