#!/bin/sh
# Prints the file name of the default network (src/eval/network/<name>) as
# the given engine reports it: the default of its "EvalFile" option. Fails
# when the engine reports none.
#   scripts/default_network.sh ENGINE [ARGUMENTS...]
set -eu
name=$(printf 'uci\nquit\n' | "$@" | tr -d '\r' | sed -n 's/^option name EvalFile type string default //p')
[ -n "$name" ] || { echo "default_network: $* reports no EvalFile default" >&2; exit 1; }
echo "$name"
