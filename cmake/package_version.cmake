# Read by cpack for every package (CPACK_PROJECT_CONFIG_FILE): the version
# of the build, from the file cmake/build_info.cmake writes into the build
# folder, so that a package never names a commit other than the one built
# and its version is the one --version prints ("0.1.240+g6aa05f5"), in
# Debian's form for a .deb (cmake/deb_version.cmake).
if(NOT EXISTS "${CPACK_MARVOLT_BUILD_INFO}")
  message(FATAL_ERROR "No ${CPACK_MARVOLT_BUILD_INFO}: build the engine before packaging it")
endif()
file(STRINGS "${CPACK_MARVOLT_BUILD_INFO}" version_line REGEX "source_version = ")
string(REGEX REPLACE ".*source_version = \"([^\"]*)\".*" "\\1" marvolt_version "${version_line}")

if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
  marvolt_deb_version(deb_version "${marvolt_version}")
  set(CPACK_PACKAGE_VERSION "${deb_version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${deb_version}")
else()
  string(REGEX REPLACE "[^A-Za-z0-9.+~-]" "-" marvolt_version "${marvolt_version}")
  set(CPACK_PACKAGE_VERSION "${marvolt_version}")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${marvolt_version}-${CPACK_SYSTEM_NAME}")
endif()
