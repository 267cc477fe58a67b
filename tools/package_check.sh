#!/usr/bin/env bash
# Unpacks a package made by cpack and checks it as a user would find it:
#   tools/package_check.sh PACKAGE [COMMAND...]
#   tools/package_check.sh build/packages/marvolt_*_amd64.deb
#   tools/package_check.sh build-windows/packages/marvolt-*-windows-x86-64.zip wine
# A .deb must hold usr/bin/marvolt and the README and licence in
# usr/share/doc/marvolt; a .zip one folder with marvolt.exe, the README and
# the licence. The unpacked engine, started through COMMAND when given (an
# emulator), must answer "uci" and run a short bench on its built-in
# network from a folder that holds no network file.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: tools/package_check.sh PACKAGE [COMMAND...]" >&2
  exit 2
fi
package=$(realpath "$1")
shift
runner=("$@")
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $package in
  *.deb)
    dpkg-deb -x "$package" "$work/root"
    echo "$(basename "$package"): $(dpkg-deb -f "$package" Package Version Architecture Depends | tr '\n' ' ')"
    engine="$work/root/usr/bin/marvolt"
    docs="$work/root/usr/share/doc/marvolt"
    ;;
  *.zip)
    (cd "$work" && cmake -E tar xf "$package")
    folders=("$work"/*/)
    [[ ${#folders[@]} == 1 ]] || { echo "FAIL $package: not one folder at its top" >&2; exit 1; }
    engine="${folders[0]%/}/marvolt.exe"
    docs="${folders[0]%/}"
    ;;
  *)
    echo "package_check: not a .deb or .zip: $package" >&2
    exit 2
    ;;
esac

failed=0
for file in "$engine" "$docs/README.md" "$docs/LICENSE"; do
  if [[ -f $file ]]; then echo "ok   ${file#"$work"/}"; else echo "FAIL missing ${file#"$work"/}"; failed=1; fi
done
[[ $failed == 0 ]] || exit 1

mkdir "$work/elsewhere"
cd "$work/elsewhere"
answer=$(printf 'uci\nquit\n' | "${runner[@]}" "$engine" 2>&1 | tr -d '\r')
if grep -q '^id name Marvolt ' <<<"$answer" && grep -q '^uciok$' <<<"$answer"; then
  echo "ok   uci: $(grep '^id name' <<<"$answer")"
else
  echo "FAIL uci"
  failed=1
fi
nodes=$("${runner[@]}" "$engine" bench 16 1 6 2>&1 | tr -d '\r' | grep '^Nodes searched' || true)
if [[ -n $nodes ]]; then echo "ok   bench 16 1 6: $nodes"; else echo "FAIL bench"; failed=1; fi
exit "$failed"
