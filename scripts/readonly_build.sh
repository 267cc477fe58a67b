#!/usr/bin/env bash
# Builds the engine from a read-only copy of the source tree (the files git
# would commit, without .git) into a separate build folder, and checks that
# the build wrote nothing into the source and that the engine runs. Run by
# .ci/run; as root the build runs as "nobody", for whom the copy is
# read-only (root writes through any file mode).
#   scripts/readonly_build.sh [--packages FOLDER] [jobs] [cmake option...]
#   scripts/readonly_build.sh --packages build-auto/packages 2 -DMARVOLT_ARCH=auto
# The cmake options go to the configuration. --packages also makes the
# build's packages with cpack, still from the read-only source, and copies
# them into FOLDER.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages=""
if [[ ${1:-} == --packages && $# -ge 2 ]]; then
  packages=$(realpath -m "$2")
  shift 2
fi
jobs="${1:-2}"
shift || true
work="$(mktemp -d)"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"

mkdir "$work/src" "$work/build"
(cd "$root" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -C "$work/src" -xf -
chmod -R a-w "$work/src"
before=$(cd "$work/src" && find . -printf '%p %s %T@\n' | sort | sha256sum)

run=()
if [[ $(id -u) -eq 0 ]]; then
  chown nobody "$work/build"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# Packages need only the engine, not every target.
"${run[@]}" env HOME="$work/build" cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DMARVOLT_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
"${run[@]}" env HOME="$work/build" cmake --build "$work/build" -j"$jobs" --target marvolt >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; exit 1; }
if [[ -n $packages ]]; then
  (cd "$work/build" && "${run[@]}" env HOME="$work/build" cpack >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; exit 1; }
fi

after=$(cd "$work/src" && find . -printf '%p %s %T@\n' | sort | sha256sum)
[[ $before == "$after" ]] || { echo "the build changed the source tree"; exit 1; }
out=$("$work/build/marvolt" compiler)
# Outside a clone the commit cannot be known, and the version says so.
grep -qE '^Version: [0-9.]+\+unknown$' <<<"$out" || { echo "$out"; echo "no version line"; exit 1; }
if [[ -n $packages ]]; then
  mkdir -p "$packages"
  cp "$work/build/packages"/* "$packages/"
  echo "packages: $(cd "$work/build/packages" && echo *)"
fi
echo "read-only source build ok"
