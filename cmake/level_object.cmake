# Links the objects of one level's engine (MARVOLT_ARCH=auto) into one
# relocatable object and moves its constructor list out of the start-up
# list, so that only the launcher (src/frontend/launcher.cpp) runs it, and
# only for the level it chose:
#   ELF: ".init_array" becomes "marvolt_init_<level>", bounded by the
#        linker's __start_/__stop_ symbols;
#   PE:  ".ctors" becomes ".rdata$marvolt_init_<level>$m", which the linker
#        sorts between the launcher's empty bounds "$a" and "$z".
# Anything else that would run code of a level before the choice, or at
# exit without its constructors having run (constructors with a priority,
# destructor lists, the C runtime's own initialiser tables, native
# thread-local storage), stops the build: it would need its own handling.
#   cmake -DLINKER=ld -DOBJCOPY=objcopy -DOBJDUMP=objdump -DFORMAT=elf|pe -DLEVEL=<level> -DOUTPUT=<file>
#         -P level_object.cmake -- <objects>...
cmake_minimum_required(VERSION 3.20)
set(objects)
set(after_separator FALSE)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(after_separator AND DEFINED CMAKE_ARGV${i})
    list(APPEND objects "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT objects)
  message(FATAL_ERROR "level_object.cmake: no objects for the ${LEVEL} level")
endif()

execute_process(COMMAND ${LINKER} -r -o ${OUTPUT} ${objects} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Linking the ${LEVEL} engine failed")
endif()

execute_process(COMMAND ${OBJDUMP} -h -w ${OUTPUT} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Cannot list the sections of ${OUTPUT}")
endif()
string(REGEX MATCHALL "\n *[0-9]+ +[^ \n]+" rows "${table}")
set(sections)
foreach(row ${rows})
  string(REGEX REPLACE "^\n *[0-9]+ +" "" section "${row}")
  list(APPEND sections "${section}")
endforeach()

if(FORMAT STREQUAL "pe")
  set(list_section .ctors)
  set(renamed ".rdata$marvolt_init_${LEVEL}$m,contents,alloc,load,readonly,data")
  set(refused "^(\\.ctors\\..*|\\.dtors.*|\\.CRT\\$.*|\\.tls.*)$")
else()
  set(list_section .init_array)
  set(renamed "marvolt_init_${LEVEL}")
  set(refused "^(\\.init_array\\..*|\\.preinit_array.*|\\.ctors.*|\\.fini_array.*|\\.dtors.*)$")
endif()
foreach(section ${sections})
  if(section MATCHES "${refused}")
    message(FATAL_ERROR "The ${LEVEL} engine has a section ${section}, which would run code of a level that was "
      "not chosen: keep prioritised constructors, destructor functions and native thread-local callbacks out of "
      "the engine, or give the section its place in cmake/level_object.cmake")
  endif()
endforeach()
if(list_section IN_LIST sections)
  execute_process(COMMAND ${OBJCOPY} --rename-section ${list_section}=${renamed} ${OUTPUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Cannot move the constructor list of ${OUTPUT}")
  endif()
endif()
