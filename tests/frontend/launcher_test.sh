#!/bin/sh
# The executable that carries every x86-64 level (MARVOLT_ARCH=auto): each
# level this processor runs, forced with MARVOLT_FORCE_ARCH, gives the same
# bench node count and the same evaluations as the baseline, which computes
# the network value by value; a level the processor lacks and an unknown
# name are refused with a message; without the variable the best level runs.
# Usage: launcher_test.sh ENGINE [BENCH DEPTH]
set -u
. "$(dirname "$0")/../support.sh"
. "$(dirname "$0")/../../scripts/bench_report.sh"
engine="$1"
depth="${2:-7}"

best=""
for level in avx512vnni avx512 avx2 sse41 generic; do
  if ! MARVOLT_FORCE_ARCH=$level "$engine" compiler >"$work/$level.compiler" 2>&1; then
    if grep -q "this executable does not carry that level" "$work/$level.compiler"; then
      echo "$level: not in this executable"
      continue
    fi
    if grep -q "this processor lacks" "$work/$level.compiler"; then
      echo "$level: not run, $(sed -n 's/.*this processor lacks \([^.]*\)\..*/lacks \1/p' "$work/$level.compiler")"
      continue
    fi
    fail "$level: compiler failed: $(cat "$work/$level.compiler")"
    continue
  fi
  [ -n "$best" ] || best=$level
  MARVOLT_FORCE_ARCH=$level "$engine" bench 16 1 "$depth" default depth mixed 2>&1 >/dev/null |
    bench_figure "Nodes searched" >"$work/$level.nodes"
  MARVOLT_FORCE_ARCH=$level "$engine" bench 16 1 1 default eval NNUE 2>/dev/null | sed 1d >"$work/$level.eval"
  echo "$level: $(cat "$work/$level.nodes") nodes, $(grep -c '^NNUE evaluation' "$work/$level.eval") network values"
  grep -q "^Instruction set chosen at start-up for this processor: " "$work/$level.compiler" ||
    fail "$level: compiler does not say which level runs"
done

[ -s "$work/generic.nodes" ] || fail "the baseline level did not run"
for level in avx512vnni avx512 avx2 sse41; do
  [ -f "$work/$level.nodes" ] || continue
  cmp -s "$work/$level.nodes" "$work/generic.nodes" ||
    fail "$level: $(cat "$work/$level.nodes") nodes, the baseline $(cat "$work/generic.nodes")"
  cmp -s "$work/$level.eval" "$work/generic.eval" || fail "$level: evaluations differ from the baseline"
done
[ "$(grep -c '^NNUE evaluation' "$work/generic.eval")" -gt 40 ] || fail "too few network values"

"$engine" compiler >"$work/chosen" 2>&1
cmp -s "$work/chosen" "$work/$best.compiler" || fail "without MARVOLT_FORCE_ARCH the $best level should run"

if MARVOLT_FORCE_ARCH=pentium "$engine" compiler >"$work/unknown" 2>&1; then
  fail "an unknown level was accepted"
fi
grep -q "avx512vnni avx512 avx2 sse41 generic" "$work/unknown" || fail "an unknown level: $(cat "$work/unknown")"

finish
echo "every level this processor runs agrees"
