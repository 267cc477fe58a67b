#!/bin/sh
# The link of one level's engine for MARVOLT_ARCH=auto (cmake/level_object.cmake):
# its constructor list is moved into the section the launcher walks, and
# code that would run for a level that was not chosen (a constructor with a
# priority, a destructor function) stops the link with a message. ELF with
# the native tools; PE too when the MinGW-w64 cross tools are installed.
# Usage: level_object_test.sh CMAKE SCRIPT CXX
set -u
cmake="$1"
script="$2"
cxx="$3"
. "$(dirname "$0")/support.sh"

cat >"$work/plain.cpp" <<'EOF'
#include <string>
std::string made = "made at start-up";
EOF
printf '%s\n' 'volatile int seen;' '__attribute__((constructor(101))) void early() { seen = 1; }' >"$work/priority.cpp"
printf '%s\n' 'volatile int seen;' '__attribute__((destructor)) void at_exit() { seen = 1; }' >"$work/destructor.cpp"

# format, compiler, binutils prefix, the list's section after the link, the list's section before
check_format() {
  format=$1 compiler=$2 prefix=$3 moved=$4 list=$5
  for case in plain priority destructor; do
    "$compiler" -c -O2 -o "$work/$format-$case.o" "$work/$case.cpp" || { fail "$format $case: no object"; continue; }
    "$cmake" -DLINKER="${prefix}ld" -DOBJCOPY="${prefix}objcopy" -DOBJDUMP="${prefix}objdump" -DFORMAT="$format" \
      -DLEVEL=case -DOUTPUT="$work/$format-$case-linked.o" -P "$script" -- "$work/$format-$case.o" \
      >"$work/$format-$case.log" 2>&1
    status=$?
    if [ "$case" = plain ]; then
      [ "$status" -eq 0 ] || { fail "$format plain: refused: $(cat "$work/$format-$case.log")"; continue; }
      sections=$("${prefix}objdump" -h -w "$work/$format-$case-linked.o" | awk '{print $2}')
      echo "$sections" | grep -qxF "$moved" || fail "$format plain: no section $moved"
      if echo "$sections" | grep -qxF "$list"; then fail "$format plain: $list is still there"; fi
    elif [ "$status" -eq 0 ]; then
      fail "$format $case: accepted"
    elif ! grep -q "engine has a section " "$work/$format-$case.log"; then
      fail "$format $case: $(cat "$work/$format-$case.log")"
    fi
  done
  echo "$format: checked"
}

check_format elf "$cxx" "" marvolt_init_case .init_array
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  # shellcheck disable=SC2016 # the dollars belong to the section's name
  check_format pe x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32- '.rdata$marvolt_init_case$m' .ctors
else
  echo "pe: not checked, no MinGW-w64 cross compiler"
fi

finish
