#!/usr/bin/env bash
# Unpacks a package made by cpack and checks it as a user would find it:
#   scripts/package_check.sh [--levels NATIVE] PACKAGE [COMMAND...]
#   scripts/package_check.sh --levels build/marvolt build-auto/packages/marvolt_*_amd64.deb
#   scripts/package_check.sh --levels build/marvolt build-windows/packages/marvolt-*-windows-x86-64.zip wine
# A .deb must hold usr/bin/marvolt, its manual page, and the README, the
# copyright and the changelogs in usr/share/doc/marvolt, and pass lintian
# without errors when lintian is installed; a .zip one folder with
# marvolt.exe, README.txt and LICENSE.txt with Windows line ends, and the
# README. The unpacked engine, started through COMMAND when given (an
# emulator), must answer "uci" and run a short bench on its built-in
# network from a folder that holds no network file. With --levels it must
# carry every x86-64 level (MARVOLT_ARCH=auto): each level the processor
# lists in /proc/cpuinfo, forced with MARVOLT_FORCE_ARCH, names itself in
# "compiler" and gives the short bench's node count of NATIVE (a build run
# here without COMMAND), each other level is refused with status 1, and
# unforced the most capable level the processor has is chosen.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench_report.sh"

native=""
if [[ ${1:-} == --levels && $# -ge 2 ]]; then
  native=$(realpath "$2")
  shift 2
fi
if [[ $# -lt 1 ]]; then
  echo "usage: scripts/package_check.sh [--levels NATIVE] PACKAGE [COMMAND...]" >&2
  exit 2
fi
package=$(realpath "$1")
shift
runner=("$@")
# As a user starts it: the level its processor gets.
unset MARVOLT_FORCE_ARCH
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $package in
  *.deb)
    dpkg-deb -x "$package" "$work/root"
    echo "$(basename "$package"): $(dpkg-deb -f "$package" Package Version Architecture Depends | tr '\n' ' ')"
    engine="$work/root/usr/bin/marvolt"
    docs="$work/root/usr/share/doc/marvolt"
    files=("$engine" "$work/root/usr/share/man/man1/marvolt.1.gz" "$docs/README.md" "$docs/CHANGELOG.md"
      "$docs/copyright" "$docs/changelog.gz")
    ;;
  *.zip)
    (cd "$work" && cmake -E tar xf "$package")
    folders=("$work"/*/)
    [[ ${#folders[@]} == 1 ]] || { echo "FAIL $package: not one folder at its top" >&2; exit 1; }
    engine="${folders[0]%/}/marvolt.exe"
    docs="${folders[0]%/}"
    files=("$engine" "$docs/README.txt" "$docs/LICENSE.txt" "$docs/README.md" "$docs/CHANGELOG.md")
    ;;
  *)
    echo "package_check: not a .deb or .zip: $package" >&2
    exit 2
    ;;
esac

failed=0
for file in "${files[@]}"; do
  if [[ -f $file ]]; then echo "ok   ${file#"$work"/}"; else echo "FAIL missing ${file#"$work"/}"; failed=1; fi
done
[[ $failed == 0 ]] || exit 1
case $package in
  *.deb)
    if command -v lintian >/dev/null 2>&1; then
      if lintian_out=$(lintian --fail-on error "$package" 2>&1); then
        echo "ok   lintian: no errors"
      else
        echo "$lintian_out"
        echo "FAIL lintian"
        failed=1
      fi
    fi
    ;;
  *.zip)
    # Notepad of older Windows shows a file of bare line feeds as one line.
    for file in "$docs/README.txt" "$docs/LICENSE.txt"; do
      if grep -q $'[^\r]$' "$file" || ! grep -q $'\r$' "$file"; then
        echo "FAIL ${file#"$work"/} has lines without Windows line ends"
        failed=1
      fi
    done
    ;;
esac

mkdir "$work/elsewhere"
cd "$work/elsewhere"
answer=$(printf 'uci\ncompiler\nquit\n' | "${runner[@]}" "$engine" 2>&1 | tr -d '\r')
unforced=$answer
if grep -q '^id name Marvolt ' <<<"$answer" && grep -q '^uciok$' <<<"$answer"; then
  echo "ok   uci: $(grep '^id name' <<<"$answer")"
else
  echo "FAIL uci"
  failed=1
fi
nodes=$(bench_nodes "${runner[@]}" "$engine" bench 16 1 6)
if [[ -n $nodes ]]; then echo "ok   bench 16 1 6: $nodes nodes"; else echo "FAIL bench"; failed=1; fi

if [[ -n $native ]]; then
  # The levels from the most capable down: the name "compiler" gives each,
  # and the /proc/cpuinfo flags each needs.
  declare -A level_name=([avx512vnni]="AVX-512 VNNI" [avx512]="AVX-512BW" [avx2]="AVX2" [sse41]="SSE4.1"
    [generic]="x86-64 baseline")
  declare -A level_flags=([avx512vnni]="avx512_vnni avx512f avx512bw avx512vl avx2 sse4_1 ssse3 popcnt"
    [avx512]="avx512f avx512bw avx512vl avx2 sse4_1 ssse3 popcnt" [avx2]="avx2 sse4_1 ssse3 popcnt"
    [sse41]="sse4_1 ssse3 popcnt" [generic]="")
  cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  native_nodes=$(bench_nodes "$native" bench 16 1 6)
  chosen() { grep '^Instruction set chosen at start-up for this processor: ' || true; }
  best=""
  for level in avx512vnni avx512 avx2 sse41 generic; do
    runs=true
    for flag in ${level_flags[$level]}; do [[ $cpu_flags == *" $flag "* ]] || runs=false; done
    status=0
    answer=$(printf 'compiler\nbench 16 1 6\nquit\n' | MARVOLT_FORCE_ARCH=$level "${runner[@]}" "$engine" 2>&1 |
      tr -d '\r') || status=$?
    if [[ $status == 1 ]] && grep -q "^MARVOLT_FORCE_ARCH=$level: this executable does not carry" <<<"$answer"; then
      echo "ok   level $level: not carried by this executable"
    elif $runs; then
      [[ -n $best ]] || best=$level
      level_nodes=$(bench_figure "Nodes searched" <<<"$answer")
      if [[ $(chosen <<<"$answer") == *": ${level_name[$level]}" && -n $native_nodes &&
        $level_nodes == "$native_nodes" ]]; then
        echo "ok   level $level: names itself, bench 16 1 6 as the native build's: $level_nodes nodes"
      else
        echo "FAIL level $level: \"$(chosen <<<"$answer")\", \"$level_nodes\", native \"$native_nodes\""
        failed=1
      fi
    elif [[ $status == 1 ]] && grep -q "^MARVOLT_FORCE_ARCH=$level: this processor lacks " <<<"$answer"; then
      echo "ok   level $level: refused, ${answer#*: }"
    else
      echo "FAIL level $level: not refused on a processor without it (status $status): $(head -n 1 <<<"$answer")"
      failed=1
    fi
  done
  unforced=$(chosen <<<"$unforced")
  if [[ $unforced == *": ${level_name[$best]}" ]]; then
    echo "ok   chosen unforced: ${unforced##*: }"
  else
    echo "FAIL chosen unforced: \"$unforced\", the best level here is $best"
    failed=1
  fi
fi
exit "$failed"
