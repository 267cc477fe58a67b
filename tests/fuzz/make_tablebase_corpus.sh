#!/bin/sh
# Seeds for tablebase_fuzz: every real table file prefixed with its index in
# the sorted list of table names and its kind (0 WDL, 1 DTZ).
# Usage: make_tablebase_corpus.sh SYZYGY_DIR CORPUS_DIR
set -e
src=$1
out=$2
mkdir -p "$out"
i=0
# Table names are letters only (KQvK.rtbw): ls lists them safely, sorted
# as the fuzzer numbers them.
# shellcheck disable=SC2012
for wdl in $(cd "$src" && LC_ALL=C ls -- *.rtbw | LC_ALL=C sort); do
  name=${wdl%.rtbw}
  for kind in 0 1; do
    ext=rtbw
    [ $kind = 1 ] && ext=rtbz
    [ -f "$src/$name.$ext" ] || continue
    # shellcheck disable=SC2059 # the index and kind as octal escapes, made bytes by the format
    { printf "\\$(printf '%03o' $i)\\$(printf '%03o' $kind)"; cat "$src/$name.$ext"; } > "$out/$name.$ext"
  done
  i=$((i + 1))
done
