# Writes the files a Debian package must carry beside the program into
# OUTPUT_DIR: the manual page compressed (marvolt.1.gz) and a changelog
# in Debian's form (changelog.gz) naming the build's version, both with
# gzip -9n so that the same sources give the same bytes. Run at every
# build after cmake/build_info.cmake; a file is rewritten only when its
# text changes.
#   cmake -DINFO=build_info.cpp -DMAN_PAGE=marvolt.1 -DCONTACT="Name <address>" -DOUTPUT_DIR=... -P package_docs.cmake
file(STRINGS "${INFO}" version_line REGEX "source_version = ")
string(REGEX REPLACE ".*source_version = \"([^\"]*)\".*" "\\1" version "${version_line}")
# The same form as the package's version.
include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
marvolt_deb_version(version "${version}")
string(TIMESTAMP date "%a, %d %b %Y 00:00:00 +0000" UTC)

find_program(GZIP_PROGRAM gzip REQUIRED)
function(write_compressed name text)
  set(plain "${OUTPUT_DIR}/${name}")
  set(old "")
  if(EXISTS "${plain}")
    file(READ "${plain}" old)
  endif()
  if(old STREQUAL text AND EXISTS "${plain}.gz")
    return()
  endif()
  file(WRITE "${plain}" "${text}")
  execute_process(COMMAND ${GZIP_PROGRAM} -9n -c "${plain}" OUTPUT_FILE "${plain}.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${plain}" "${plain}.gz")
    message(FATAL_ERROR "gzip failed on ${plain}")
  endif()
endfunction()

file(READ "${MAN_PAGE}" man)
write_compressed(marvolt.1 "${man}")
write_compressed(changelog "marvolt (${version}) unstable; urgency=medium

  * Built from the Marvolt sources of this version. What each release
    brought is in /usr/share/doc/marvolt/CHANGELOG.md.

 -- ${CONTACT}  ${date}
")
