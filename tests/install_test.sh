#!/usr/bin/env bash
# "cmake --install" into a fresh prefix gives a working engine with its
# documents beside it, independent of the build folder and the clone.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake="$1" build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
engine="$work/prefix/bin/marvolt"
[[ -x $engine ]] || { echo "no engine at $engine"; cat "$work/install.log"; exit 1; }
for f in README.md CHANGELOG.md LICENSE copyright changelog.gz docs/training.md docs/training-history.md docs/building.md; do
  [[ -s $work/prefix/share/doc/marvolt/$f ]] || { echo "missing share/doc/marvolt/$f"; exit 1; }
done
man_page="$work/prefix/share/man/man1/marvolt.1.gz"
{ gzip -t "$man_page" 2>/dev/null && zcat "$man_page" | grep -q '^\.TH MARVOLT 1 '; } ||
  { echo "no manual page at share/man/man1/marvolt.1.gz"; exit 1; }

# Started by a GUI from anywhere: the built-in network, a search, a move.
mkdir "$work/elsewhere"
network=$("$(dirname "$0")/../scripts/default_network.sh" "$engine")
out=$(cd "$work/elsewhere" && printf 'uci\nisready\nposition startpos moves e2e4\ngo depth 6\nquit\n' | "$engine")
for expected in '^id name Marvolt [0-9]\{6\}$' '^uciok$' '^readyok$' \
  "^info string NNUE evaluation using ${network//./\\.} enabled\$" '^bestmove [a-h][1-8][a-h][1-8]'; do
  grep -q "$expected" <<<"$out" || { echo "$out"; echo "no line matching $expected"; exit 1; }
done
version=$("$engine" --version)
grep -q '^Version: ' <<<"$version" || { echo "$version"; echo "no version line"; exit 1; }
echo "installed engine ok: $(tail -n 1 <<<"$version")"
