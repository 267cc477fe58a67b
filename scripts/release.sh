#!/usr/bin/env bash
# Builds and checks the packages a release hands out, on demand (CI builds
# the x86-64 ones with two levels only, to keep within its time):
#   scripts/release.sh [jobs] [output folder]     defaults: all cores, release
# - the amd64 .deb: the executable of all five x86-64 levels
#   (MARVOLT_ARCH=auto), each level the processor has checked against the
#   native build (scripts/package_check.sh --levels);
# - the Windows .zip: the same for marvolt.exe under wine, and the full
#   session and default bench against the native build
#   (scripts/cross_check.sh --windows --full);
# - the arm64 .deb: the session and a shallow bench under qemu against the
#   native build (the default bench takes many minutes there), and the
#   network's values along move trees.
# The packages are copied into the output folder; the builds stay in
# build-release-* of the clone. Needs what .ci/run installs. The Windows and
# arm64 stages are those of .ci/run (scripts/package_stages.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. scripts/package_stages.sh
jobs="${1:-$(nproc)}"
out="$(realpath -m "${2:-release}")"
mkdir -p "$out"
scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 g++-aarch64-linux-gnu qemu-user lintian

echo "=== the native build, to compare with"
cmake --preset release -B build-release-native -DMARVOLT_TESTS=OFF >/dev/null
cmake --build build-release-native -j"$jobs" --target marvolt network_bench
native=build-release-native/marvolt

# A package of an earlier commit would also match the patterns below.
rm -rf build-release-amd64/packages build-release-windows/packages build-release-arm64/packages

echo "=== amd64 .deb, every level"
cmake --preset auto -B build-release-amd64 -DMARVOLT_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build-release-amd64 -j"$jobs" --target marvolt
(cd build-release-amd64 && cpack >/dev/null)
scripts/package_check.sh --levels "$native" build-release-amd64/packages/marvolt_*_amd64.deb
cp build-release-amd64/packages/marvolt_*_amd64.deb "$out/"

echo "=== Windows .zip, every level"
windows_package "$native" build-release-windows "$jobs"
cp build-release-windows/packages/marvolt-*-windows-x86-64.zip "$out/"

echo "=== arm64 .deb"
arm64_package build-release-native build-release-arm64 "$jobs" 3
cp build-release-arm64/packages/marvolt_*_arm64.deb "$out/"

echo "=== packages in $out"
ls -l "$out"
