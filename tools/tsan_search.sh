#!/bin/sh
# Builds the search tests with ThreadSanitizer and runs the threaded searches.
# Only the lock-free transposition-table slot accesses are suppressed.
#   tools/tsan_search.sh [build-dir]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVOLT_SANITIZE=thread \
  -DMARVOLT_SHARED_DIR="${MARVOLT_SHARED_DIR:-$root/../shared}" >/dev/null
cmake --build "$build" -j"${CI_JOBS:-3}" --target search_tests
TSAN_OPTIONS="suppressions=$root/tests/search/tsan.supp halt_on_error=1" \
  "$build/tests/search_tests" --gtest_filter='SearchTest.Threaded*:SearchTest.Stop*:SearchTest.Ponder*'
