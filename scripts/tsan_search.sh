#!/bin/sh
# Builds the search tests and the engine with ThreadSanitizer, runs the
# threaded search tests, then drives the engine through threaded searches
# with stop, ponderhit, ucinewgame and resizing (tests/sessions/threads.uci).
# Only the lock-free transposition-table slot accesses are suppressed.
#   scripts/tsan_search.sh [build-dir]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
shared=${MARVOLT_SHARED_DIR:-$root/tests/data}
(cd "$root" && cmake --preset tsan -B "$build" -DMARVOLT_SHARED_DIR="$shared" >/dev/null)
cmake --build "$build" -j"${CI_JOBS:-3}" --target search_tests marvolt
export TSAN_OPTIONS="suppressions=$root/tests/search/tsan.supp halt_on_error=1 exitcode=66"
"$build/tests/search_tests" --gtest_filter='SearchTest.Threaded*:SearchTest.Stop*:SearchTest.Ponder*'
"$root/tools/uci_session.sh" "$build/marvolt" "$root/tests/sessions/threads.uci" SYZYGY="$shared/syzygy" >/dev/null
echo "tsan_search: the engine session ran without a report"
