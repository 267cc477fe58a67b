#!/bin/sh
# Installs the Debian packages that building and testing Marvolt need, and any
# further packages named as arguments:
#   tools/setup.sh                              g++, cmake, make, GoogleTest
#   tools/setup.sh clang libclang-rt-14-dev     ... and the fuzzing compiler
# Installs only what is missing and prints nothing when all is present, so it
# can start every build command. Uses sudo only when not run as root.
set -eu

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "tools/setup.sh: not a Debian system; g++, cmake, make and GoogleTest must be installed" >&2
  exit 0
fi
missing=""
for package in g++ cmake make libgtest-dev "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "tools/setup.sh: installing$missing needs root or sudo" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "tools/setup.sh: installing$missing" >&2
$sudo apt-get update -qq
# Recommended packages stay out: cmake's "make" is named above instead.
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
