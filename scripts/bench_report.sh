# shellcheck shell=sh
# The figures of the engine's bench report, for the scripts that compare
# builds, levels and platforms. Sourced, not run:
#   . "$root/scripts/bench_report.sh"
#   bench_nodes COMMAND...  runs COMMAND (the engine with "bench" and its
#                           arguments, after an emulator or runner if any)
#                           and prints its node count; nothing when it
#                           printed no report
#   bench_figure NAME       the value of the report line NAME ("Nodes
#                           searched", "Nodes/second", "Total time (ms)")
#                           in the report on standard input
# Carriage returns (Windows builds) are dropped.

bench_figure() { tr -d '\r' | sed -n "s|^$1 *: *||p"; }

bench_nodes() { { "$@" 2>&1 || true; } | bench_figure "Nodes searched"; }
