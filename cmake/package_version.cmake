# Read by cpack for every package (CPACK_PROJECT_CONFIG_FILE): the version
# of the build, from the file cmake/build_info.cmake writes into the build
# folder. A .deb's version must begin with a digit and hold no "-": a tag
# "v1.2" or "1.2" gives "1.2", "1.2-5-gabc1234" gives "1.2+5+gabc1234", and
# a bare commit "abc1234" gives "0.0+gabc1234", which every tagged
# version follows.
if(NOT EXISTS "${CPACK_MARVOLT_BUILD_INFO}")
  message(FATAL_ERROR "No ${CPACK_MARVOLT_BUILD_INFO}: build the engine before packaging it")
endif()
file(STRINGS "${CPACK_MARVOLT_BUILD_INFO}" version_line REGEX "source_version = ")
string(REGEX REPLACE ".*source_version = \"([^\"]*)\".*" "\\1" marvolt_version "${version_line}")

if(CPACK_GENERATOR STREQUAL "DEB")
  # "git describe --always" gives a bare commit as 7 or more hex digits,
  # which may begin with a digit too.
  if(marvolt_version MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+(-dirty)?$"
     OR NOT marvolt_version MATCHES "^v?[0-9]")
    set(deb_version "0.0+g${marvolt_version}")
  else()
    string(REGEX REPLACE "^v" "" deb_version "${marvolt_version}")
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9.+~]" "+" deb_version "${deb_version}")
  set(CPACK_PACKAGE_VERSION "${deb_version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${deb_version}")
else()
  string(REGEX REPLACE "[^A-Za-z0-9.+~-]" "-" marvolt_version "${marvolt_version}")
  set(CPACK_PACKAGE_VERSION "${marvolt_version}")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${marvolt_version}-${CPACK_SYSTEM_NAME}")
endif()
