#!/bin/sh
# Installs the Debian packages that building and testing Marvolt need, and any
# further packages named as arguments:
#   scripts/setup.sh                              g++, cmake, make, GoogleTest
#   scripts/setup.sh --tests                      ... and what the script tests run
#                                               (Python with Dask for the cluster)
#   scripts/setup.sh clang libclang-rt-14-dev     ... and the fuzzing compiler
# Installs only what is missing and prints nothing when all is present, so it
# can start every build command. Uses sudo only when not run as root.
set -eu

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "scripts/setup.sh: not a Debian system; g++, cmake, make and GoogleTest must be installed" >&2
  exit 0
fi
# The packages of the tests beyond the compiler's: the cluster driver's tests
# start real Dask schedulers and workers with certificates made by openssl;
# the version's test makes commits in a repository of its own.
test_packages="python3 python3-distributed python3-cryptography python3-psutil openssl git shared-mime-info"
wanted="g++ cmake make libgtest-dev"
for argument in "$@"; do
  if [ "$argument" = "--tests" ]; then
    wanted="$wanted $test_packages"
  else
    wanted="$wanted $argument"
  fi
done
missing=""
for package in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "scripts/setup.sh: installing$missing needs root or sudo" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "scripts/setup.sh: installing$missing" >&2
$sudo apt-get update -qq
# Recommended packages stay out: cmake's "make" is named above instead.
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
