# Writes the build's date and the source's version into OUTPUT, a file of
# the build folder, so that a build never writes into the source tree (which
# may be read-only). Run at every build; the file is rewritten only when its
# text changes, so the same day and commit recompile nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DRELEASE=0.1 [-DVERSION=text] -P build_info.cmake
# The date has the compiler's __DATE__ form ("Nov  8 2020") and honours
# SOURCE_DATE_EPOCH. The version is VERSION when given, else, in the source
# tree's own git repository, RELEASE.<commits>+g<commit> ("0.1.240+g6aa05f5",
# ".dirty" after it with uncommitted changes): the commit count grows with
# every commit, so versions sort as the history goes (dpkg, apt), and the
# commit names the source. Outside a repository it is RELEASE+unknown,
# which sorts below every counted version of that release.

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
string(TIMESTAMP month_number "%m")
math(EXPR month_index "${month_number} - 1")
list(GET months ${month_index} month)
string(TIMESTAMP day "%d")
string(REGEX REPLACE "^0" " " day "${day}")
string(TIMESTAMP year "%Y")
set(date "${month} ${day} ${year}")

set(version "${VERSION}")
if(version STREQUAL "")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    # Only the source tree's own repository counts, not one that merely
    # contains an unpacked copy of it. The tree may belong to another user.
    set(git ${GIT_PROGRAM} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR})
    execute_process(COMMAND ${git} rev-parse --show-toplevel OUTPUT_VARIABLE top
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
      if(top STREQUAL source)
        execute_process(COMMAND ${git} rev-list --count HEAD OUTPUT_VARIABLE count
          OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE count_status)
        # Tags are left out: the commit alone, "-dirty" with changes.
        execute_process(COMMAND ${git} describe --always --dirty --abbrev=7 --exclude=* OUTPUT_VARIABLE commit
          OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE commit_status)
        if(count_status EQUAL 0 AND commit_status EQUAL 0 AND count MATCHES "^[0-9]+$")
          string(REPLACE "-dirty" ".dirty" commit "${commit}")
          set(version "${RELEASE}.${count}+g${commit}")
        endif()
      endif()
    endif()
  endif()
endif()
if(version STREQUAL "")
  set(version "${RELEASE}+unknown")
endif()
string(REGEX REPLACE "[^A-Za-z0-9._+~:/ -]" "_" version "${version}")

set(text "// Made by cmake/build_info.cmake for this build; not part of the source tree.
#include \"frontend/identity.h\"

namespace marvolt {

const char* const build_date = \"${date}\";
const char* const source_version = \"${version}\";

}  // namespace marvolt
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
