#!/usr/bin/env bash
# The house's rules, checked over the files git tracks (run by .ci/run, and
# by hand before a commit):
#   scripts/check_style.sh
# - format: every C++ file as .clang-format lays it out, by clang-format 14
#   (Debian 12's; `git clang-format` formats the lines of a change);
# - shell: shellcheck on every shell script (*.sh and files with a shell
#   #!), with the settings of .shellcheckrc (sourced files are followed);
# - python: pyflakes3 on every Python file (*.py and files with a python #!);
# - javascript: ESLint's recommended rules on the JavaScript of the page,
#   the npm package, their tests and scripts (web/check/eslint.config.mjs;
#   src/frontend's are Emscripten's library files, built and tested there);
# - declarations: tsc on web/check/tsconfig.json: the npm package's
#   index.d.mts against its README's use (web/check/engine_api.mts) and
#   against the package's code, whose JSDoc types name the declarations.
# The tools are Debian's (scripts/setup.sh clang-format-14 shellcheck
# pyflakes3 nodejs, installed here when missing) and, for the last two, the
# npm packages of web/check, installed from its package-lock.json. Every
# check runs; each failure is shown, and the status is 1 when any failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 2
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "check_style: $root is no git work tree: the checks read the files git tracks" >&2; exit 2; }
scripts/setup.sh clang-format-14 shellcheck pyflakes3 nodejs || exit 2
command -v npm >/dev/null || scripts/setup.sh npm || exit 2
(cd web/check && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
  { echo "check_style: npm ci in web/check failed" >&2; exit 2; }

# Tracked files that end in one of the suffixes, or whose first line is a
# #! naming the interpreter; one a line.
tracked() {  # interpreter pattern, suffix...
  local pattern="^#!.*[/ ]($1)([ \t]|$)"
  shift
  {
    git ls-files -- "${@/#/*}"
    # Regular files only (mode 100644 or 100755), not symbolic links.
    # shellcheck disable=SC2016 # $0 is awk's
    git ls-files -s -z | sed -z -n 's/^100[67][0-9][0-9] [0-9a-f]* [0-3]\t//p' |
      xargs -0 awk -v pattern="$pattern" 'FNR == 1 && $0 ~ pattern { print FILENAME } { nextfile }'
  } | sort -u
}

mapfile -t cxx < <(git ls-files '*.cpp' '*.h')
mapfile -t shell < <(tracked 'sh|bash|dash' .sh)
mapfile -t python < <(tracked 'python3?' .py)
mapfile -t javascript < <(git ls-files '*.js' '*.mjs' ':!src/')

passed=0 failed=0
check() {  # name, command...
  local name="$1" started=$SECONDS
  shift
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "$name: ok ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    echo "$name: FAILED ($((SECONDS - started)) s)"
    sed 's/^/  /' "$log"
  fi
}
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

check "format (clang-format 14, ${#cxx[@]} files)" clang-format-14 --dry-run --Werror "${cxx[@]}"
check "shell (shellcheck, ${#shell[@]} files)" shellcheck "${shell[@]}"
check "python (pyflakes3, ${#python[@]} files)" pyflakes3 "${python[@]}"
check "javascript (eslint, ${#javascript[@]} files)" web/check/node_modules/.bin/eslint \
  --config web/check/eslint.config.mjs --max-warnings 0 "${javascript[@]}"
check "declarations (tsc, web/package/index.d.mts)" web/check/node_modules/.bin/tsc -p web/check/tsconfig.json

echo "check_style: $passed passed, $failed failed"
((failed == 0))
