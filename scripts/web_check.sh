#!/usr/bin/env bash
# Builds Marvolt for the web and checks it against the native build:
# the threaded WebAssembly engine with 128-bit SIMD (build-wasm), the
# scalar one (build-wasm-scalar) and the single-threaded one for pages
# without cross-origin isolation (build-wasm-single), each with its
# network_bench; the npm package of the first and last (scripts/web_package.sh);
# the page (web/app, its npm packages from package-lock.json); then the
# tests of tests/web under node: bench and the network values of every
# build equal the native ones, sessions, the package's tarball installed
# and searching, the page's logic and its server, and the page in headless
# Chromium.
#   scripts/web_check.sh [jobs, default 2] [native build, default build]
# The native build's marvolt and tools/network_bench are built first when
# missing (in build, by the release preset; another folder must have them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${1:-2}"
native="${2:-build}"
if [[ ! -x $native/marvolt || ! -x $native/tools/network_bench ]]; then
  if [[ $native == build ]]; then
    cmake --preset release >/dev/null
    cmake --build build -j"$jobs" --target marvolt network_bench
  else
    echo "web_check: $native/marvolt or $native/tools/network_bench is missing: cmake --build $native --target marvolt network_bench" >&2
    exit 1
  fi
fi
scripts/setup.sh emscripten node-acorn chromium

declare -A variant_options=([build-wasm]="" [build-wasm-scalar]="-DMARVOLT_ARCH=wasm"
  [build-wasm-single]="-DMARVOLT_WEB_THREADS=OFF")
for build in build-wasm build-wasm-scalar build-wasm-single; do
  # shellcheck disable=SC2086
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake ${variant_options[$build]} >/dev/null
  cmake --build "$build" -j"$jobs" --target marvolt network_bench
done
scripts/web_package.sh build-wasm build-wasm-single
(cd web/app && npm ci --no-audit --no-fund)
node web/app/scripts/build.mjs

MARVOLT_NATIVE_BUILD="$native" MARVOLT_WASM_BUILD=build-wasm \
  MARVOLT_WASM_BUILDS="build-wasm build-wasm-scalar build-wasm-single" node --test tests/web/
