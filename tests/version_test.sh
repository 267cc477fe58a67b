#!/usr/bin/env bash
# The version scheme: RELEASE.<commits>+g<commit> from git, growing with
# every commit as dpkg orders versions (so that apt never takes an
# upgrade for a downgrade), ".dirty" with uncommitted changes, and
# RELEASE+unknown, below them all, outside a repository; the package
# version is the same text; CHANGELOG.md has a section for the release.
#   version_test.sh CMAKE SOURCE_DIR RELEASE
set -euo pipefail
cmake="$1" source="$2" release="$3"
. "$(dirname "$0")/support.sh"

version_of() {  # the version build_info.cmake gives the tree $1
  "$cmake" -DSOURCE_DIR="$1" -DOUTPUT="$work/info.cpp" -DRELEASE="$release" ${2:+-DVERSION="$2"} \
    -P "$source/cmake/build_info.cmake"
  sed -n 's/.*source_version = "\(.*\)";/\1/p' "$work/info.cpp"
}
package_version_of() {  # what cpack names a .deb built with that file
  # shellcheck disable=SC2016 # ${...} is CMake's, for the script to expand
  printf 'include("%s")\nmessage("${CPACK_DEBIAN_PACKAGE_VERSION}")\n' "$source/cmake/package_version.cmake" >"$work/p.cmake"
  "$cmake" -DCPACK_GENERATOR=DEB -DCPACK_MARVOLT_BUILD_INFO="$work/info.cpp" -P "$work/p.cmake" 2>&1
}
later() { dpkg --compare-versions "$2" gt "$1" || fail "$2 does not sort after $1"; }

repo="$work/repo"
mkdir "$repo"
git() { command git -C "$repo" -c user.name=t -c user.email=t@t -c commit.gpgsign=false "$@"; }
git init -q
echo one >"$repo/file"
git add file && git commit -qm one
first=$(version_of "$repo")
[[ $first =~ ^${release//./\\.}\.1\+g[0-9a-f]{7}$ ]] || fail "first commit: $first"
echo two >"$repo/file"
dirty=$(version_of "$repo")
[[ $dirty == "$first.dirty" ]] || fail "uncommitted change: $dirty"
git commit -qam two
second=$(version_of "$repo")
[[ $second =~ ^${release//./\\.}\.2\+g[0-9a-f]{7}$ ]] || fail "second commit: $second"
later "$first" "$second"
later "$first" "$dirty"
[[ $(package_version_of) == "$second" ]] || fail "package version $(package_version_of) for $second"

cp "$repo/file" "$work/file"
mkdir "$work/plain" && mv "$work/file" "$work/plain/"
unknown=$(version_of "$work/plain")
[[ $unknown == "$release+unknown" ]] || fail "outside a repository: $unknown"
later "$unknown" "$first"

# A version given by hand, as a source archive's build would.
[[ $(version_of "$repo" v1.2-rc1) == v1.2-rc1 ]] || fail "MARVOLT_VERSION not taken"
[[ $(package_version_of) == 1.2+rc1 ]] || fail "package version of v1.2-rc1: $(package_version_of)"

grep -q "^## ${release//./\\.} " "$source/CHANGELOG.md" || fail "CHANGELOG.md has no section for $release"
finish
echo "versions ok: $unknown < $first < $second"
