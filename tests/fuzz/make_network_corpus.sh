#!/bin/sh
# Seeds for network_fuzz from a network file: patches that keep the file
# whole, cut or extend it, and copy its head and its last 17,720 bytes
# (layer-stack hash and small layers) unchanged.
# Usage: make_network_corpus.sh NETWORK_FILE CORPUS_DIR
set -e
net=$1
out=$2
mkdir -p "$out"
# patch CHANGE(4 bytes, octal escapes) HEAD_LENGTH TAIL_LENGTH NAME
# The change is octal escapes that printf's format turns into bytes.
# shellcheck disable=SC2059
patch() {
  { printf "$1"; printf "\\$(printf '%03o' $(($2 % 256)))\\$(printf '%03o' $(($2 / 256)))"
    head -c "$2" "$net"; [ "$3" -gt 0 ] && tail -c "$3" "$net"; true; } > "$out/$4"
}
patch '\000\000\000\000' 200 0 whole
patch '\000\000\000\000' 200 17720 whole_with_tail
patch '\377\377\377\377' 16 0 one_byte_short
patch '\001\000\000\000' 16 0 one_byte_extra
patch '\270\272\377\377' 200 0 cut_in_layers
patch '\000\000\000\000' 12 40 header_only
