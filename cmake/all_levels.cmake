# MARVOLT_ARCH=auto: one x86-64 executable with the engine compiled once per
# level, started by src/frontend/launcher.cpp, which picks the level.
#
# Each level other than avx2 compiles all engine sources again with its own
# flags, inside its own namespace (the namespace token "marvolt" defined to
# "marvolt_<level>"), so that the copies never share a symbol of their own.
# The avx2 level is the ordinary layer objects, which the tests use too. Each
# copy is linked into one relocatable object whose constructor list is moved
# out of the start-up list (cmake/level_object.cmake): the launcher runs only
# the chosen level's constructors. Template code of the standard library
# that several copies instantiate alike is kept once by the linker, from the
# first copy in link order; the copies are linked from the baseline up, so
# that the code kept runs on every processor that runs a copy using it.
# Linux (ELF) and Windows (PE, the MinGW-w64 cross build) are supported.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(level_object_format elf)
elseif(WIN32 AND MINGW)
  set(level_object_format pe)
else()
  message(FATAL_ERROR "MARVOLT_ARCH=auto needs Linux or the MinGW-w64 Windows build; choose one level on "
    "${CMAKE_SYSTEM_NAME}")
endif()
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "MARVOLT_ARCH=auto needs objdump of the toolchain (binutils)")
endif()

# The levels the executable carries: all by default. avx2 (the tests'
# objects) and generic (what any x86-64 processor runs) are always among
# them; CI builds only those two, which is enough to check the mechanism
# and takes half the time; the released packages carry all.
set(MARVOLT_AUTO_LEVELS "${MARVOLT_X86_LEVELS}" CACHE STRING "Levels of a MARVOLT_ARCH=auto executable")
foreach(level ${MARVOLT_AUTO_LEVELS})
  if(NOT level IN_LIST MARVOLT_X86_LEVELS)
    message(FATAL_ERROR "MARVOLT_AUTO_LEVELS: \"${level}\" is no x86-64 level (${MARVOLT_X86_LEVELS})")
  endif()
endforeach()
if(NOT "avx2" IN_LIST MARVOLT_AUTO_LEVELS OR NOT "generic" IN_LIST MARVOLT_AUTO_LEVELS)
  message(FATAL_ERROR "MARVOLT_AUTO_LEVELS must hold avx2 and generic")
endif()

set(level_sources)
set(level_definitions)
foreach(layer ${MARVOLT_LAYERS})
  get_target_property(sources ${layer} SOURCES)
  list(APPEND level_sources ${sources})
  get_target_property(definitions ${layer} COMPILE_DEFINITIONS)
  if(definitions)
    list(APPEND level_definitions ${definitions})
  endif()
endforeach()
list(FILTER level_sources EXCLUDE REGEX "\\.S$")
get_directory_property(level_base_options COMPILE_OPTIONS)
list(REMOVE_ITEM level_base_options ${MARVOLT_ARCH_FLAGS})

set(level_names "AVX-512 VNNI" "AVX-512BW" "AVX2" "SSE4.1" "x86-64 baseline")
set(level_objects)
set(level_targets ${MARVOLT_LAYERS})
set(carried_levels)
foreach(level generic sse41 avx2 avx512 avx512vnni)
  if(NOT level IN_LIST MARVOLT_AUTO_LEVELS)
    continue()
  endif()
  list(APPEND carried_levels MARVOLT_CARRIES_${level})
  list(FIND MARVOLT_X86_LEVELS ${level} at)
  list(GET level_names ${at} name)
  if(level STREQUAL "avx2")
    set(objects)
    foreach(layer ${MARVOLT_LAYERS})
      target_compile_definitions(${layer} PRIVATE MARVOLT_CHOSEN_LEVEL="${name}")
      list(APPEND objects $<FILTER:$<TARGET_OBJECTS:${layer}>,EXCLUDE,embedded_network>)
    endforeach()
  else()
    set(library marvolt_level_${level})
    add_library(${library} OBJECT ${level_sources})
    target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${library} PUBLIC Threads::Threads)
    set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS ${level_base_options} ${MARVOLT_ARCH_FLAGS_${level}})
    target_compile_definitions(${library} PRIVATE ${level_definitions} marvolt=marvolt_${level}
      MARVOLT_CHOSEN_LEVEL="${name}")
    # The standard headers most sources include, parsed once per level:
    # about a quarter of a level's compile time. (<iostream> stays out: it
    # would give every source a constructor of its own.)
    target_precompile_headers(${library} PRIVATE <algorithm> <atomic> <cstdint> <cstdlib> <cstring> <memory>
      <mutex> <sstream> <string> <vector>)
    foreach(layer ${MARVOLT_LAYERS})
      add_dependencies(${library} ${layer})
    endforeach()
    set(objects $<FILTER:$<TARGET_OBJECTS:${library}>,EXCLUDE,\\.gch$>)
    list(APPEND level_targets ${library})
  endif()
  set(linked ${CMAKE_BINARY_DIR}/levels/marvolt_${level}.o)
  add_custom_command(OUTPUT ${linked}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/levels
    COMMAND ${CMAKE_COMMAND} -DLINKER=${CMAKE_LINKER} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP}
      -DFORMAT=${level_object_format} -DLEVEL=${level} -DOUTPUT=${linked}
      -P ${CMAKE_SOURCE_DIR}/cmake/level_object.cmake -- ${objects}
    DEPENDS ${objects} ${CMAKE_SOURCE_DIR}/cmake/level_object.cmake
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the ${level} engine")
  list(APPEND level_objects ${linked})
endforeach()

add_executable(marvolt src/frontend/launcher.cpp ${level_objects}
  $<FILTER:$<TARGET_OBJECTS:marvolt_network>,INCLUDE,embedded_network> $<TARGET_OBJECTS:marvolt_processor>)
target_include_directories(marvolt PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(marvolt PRIVATE Threads::Threads)
set_property(TARGET marvolt PROPERTY COMPILE_OPTIONS ${MARVOLT_BASELINE_OPTIONS})
target_compile_definitions(marvolt PRIVATE ${carried_levels})
add_dependencies(marvolt ${level_targets})
