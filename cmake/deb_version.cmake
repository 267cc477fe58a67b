# The Debian form of a Marvolt version, shared by the package and its
# changelog: it must begin with a digit and hold no "-". The versions from
# git ("0.1.240+g6aa05f5") stay as they are; a MARVOLT_VERSION such as
# "v1.2-rc1" gives "1.2+rc1", one without a leading digit comes after "0.0+".
function(marvolt_deb_version out version)
  string(REGEX REPLACE "^v([0-9])" "\\1" version "${version}")
  if(NOT version MATCHES "^[0-9]")
    set(version "0.0+${version}")
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9.+~]" "+" version "${version}")
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
