# shellcheck shell=bash
# The package stages that continuous integration (.ci/run) and a release
# (scripts/release.sh) share. Sourced, and run from the clone's root once
# scripts/setup.sh has installed the cross compilers and emulators:
#
#   windows_package NATIVE BUILD_DIR JOBS [CMAKE_ARGUMENT...]
#     The Windows engine of every x86-64 level (MARVOLT_ARCH=auto),
#     cross-built with MinGW-w64, against NATIVE (an engine built here)
#     under wine: the same full session output and the default bench's node
#     count for the level chosen here; then its .zip, each level checked as
#     for the .deb. The wine prefix lives in the build folder.
#
#   arm64_package NATIVE_BUILD BUILD_DIR JOBS DIGEST_DEPTH
#     The ARM64 engine, cross-built, against NATIVE_BUILD's engine under
#     qemu: the same session output and bench's node count at a shallow
#     depth (the default bench takes minutes under emulation), the network's
#     values along move trees of DIGEST_DEPTH plies against NATIVE_BUILD's
#     network_bench, and its .deb.

windows_package() {
  local native=$1 dir=$2 jobs=$3
  shift 3
  cmake --preset windows -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  export WINEPREFIX="$PWD/$dir/wine"
  scripts/cross_check.sh --windows --full "$native" -- wine "$dir/marvolt.exe"
  (cd "$dir" && cpack)
  scripts/package_check.sh --levels "$native" "$dir"/packages/marvolt-*-windows-x86-64.zip wine
}

arm64_package() {
  local native_build=$1 dir=$2 jobs=$3 depth=$4
  local arm64=(qemu-aarch64 -L /usr/aarch64-linux-gnu) native_values arm64_values
  # The preset keeps cpack from first building everything else (the tools) for ARM64.
  cmake --preset arm64 -B "$dir"
  cmake --build "$dir" -j"$jobs" --target marvolt network_bench
  scripts/cross_check.sh "$native_build/marvolt" -- "${arm64[@]}" "$dir/marvolt"
  native_values=$("$native_build/tools/network_bench" digest "$depth" | grep '^network values')
  arm64_values=$("${arm64[@]}" "$dir/tools/network_bench" digest "$depth" | grep '^network values')
  echo "native: $native_values"
  echo "ARM64:  $arm64_values"
  [[ $native_values == "$arm64_values" ]]
  (cd "$dir" && cpack)
  scripts/package_check.sh "$dir"/packages/marvolt_*_arm64.deb "${arm64[@]}"
}
