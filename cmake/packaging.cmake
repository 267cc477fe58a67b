# Packages of what "cmake --install" puts in place, made by "cpack" in a
# build folder once the engine is built (the network is inside it):
#   Linux:   marvolt_<version>_<arch>.deb, <arch> amd64 or arm64 by the
#            target processor; installs /usr/bin/marvolt, its manual page
#            and /usr/share/doc/marvolt (README, docs, changelog, copyright).
#   Windows: marvolt-<version>-windows-x86-64.zip, one folder holding
#            marvolt.exe, README.txt for Windows users, LICENSE.txt and
#            the other documents.
# The x86-64 packages handed out are made in MARVOLT_ARCH=auto builds, so
# that they run on every x86-64 processor; any build can be packaged.
# The version is the build's own (cmake/build_info.cmake), read from the
# build folder when cpack runs (cmake/package_version.cmake), so that a
# package never names a commit other than the one built.
set(CPACK_PACKAGE_NAME marvolt)
set(CPACK_PACKAGE_VENDOR "the Marvolt developers")
set(CPACK_PACKAGE_CONTACT "${MARVOLT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UCI chess engine with a built-in neural network")
set(CPACK_PACKAGE_DESCRIPTION "Marvolt is a chess engine for chess GUIs that speak the Universal Chess
Interface (UCI). It plays standard chess and Chess960, evaluates with a
HalfKP neural network built into the executable and a hand-written
evaluation, and probes Syzygy endgame tablebases.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_version.cmake)
set(CPACK_MARVOLT_BUILD_INFO ${MARVOLT_BUILD_INFO})
set(CPACK_OUTPUT_FILE_PREFIX packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
  string(REPLACE "_" "-" CPACK_SYSTEM_NAME "${CPACK_SYSTEM_NAME}")
else()
  set(CPACK_GENERATOR DEB)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # A program for chess GUIs rather than a game of its own, and in
  # /usr/bin like every other install of it: Debian's "misc".
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  # What g++ 12's builds need on Debian 12, on either processor; written
  # out because dpkg-shlibdeps cannot look into a cross build.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

include(CPack)
