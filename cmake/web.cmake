# The engine for pages and Node, compiled by Emscripten (cmake/emscripten.cmake):
# marvolt.js and marvolt.wasm in the build folder, the default network inside
# the .wasm like every other build, and with threads a marvolt.worker.js for
# the search threads. Included twice: first (MARVOLT_WEB_STAGE options) for
# the options every target is compiled and linked with, then (engine) for
# the engine's own executable.
if(MARVOLT_WEB_STAGE STREQUAL "options")
  # Threads need shared memory, which a page has only when cross-origin
  # isolated; the build without them serves the other pages.
  option(MARVOLT_WEB_THREADS "Search threads through shared memory" ON)
  if(MARVOLT_WEB_THREADS)
    add_compile_options(-pthread)
    add_link_options(-pthread)
  endif()
  # The network (20 MiB in the data section and as much again in its block),
  # the hash table and 8 MiB of stack for each search thread; memory grows
  # for larger "Hash" and more "Threads". Node's fetch cannot read file
  # paths, so under Node each program reads its own .wasm from disk
  # (web_glue.js) instead of letting the loader fetch it.
  add_link_options(-sINITIAL_MEMORY=134217728 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648
    -sTOTAL_STACK=8388608 -sEXIT_RUNTIME=1 --pre-js=${CMAKE_SOURCE_DIR}/src/frontend/web_glue.js)
  if(MARVOLT_WEB_THREADS)
    # pthreads grown into larger memory warn that JavaScript's views get slower: the
    # engine's work is all in WebAssembly.
    add_link_options(-Wno-pthreads-mem-growth)
  endif()
  return()
endif()

# The command loop runs on a thread of its own (PROXY_TO_PTHREAD), so that
# the runtime's thread stays free to start the search threads' workers and
# to take the lines that JavaScript hands in through marvolt_post_line.
# MODULARIZE makes marvolt.js a factory, MarvoltEngine(settings), usable by
# require() in Node and importScripts() in a worker; run by node itself it
# starts the engine on the command line's arguments or standard input.
add_executable(marvolt src/frontend/web_main.cpp ${MARVOLT_OBJECTS})
target_include_directories(marvolt PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(web_link_options -sMODULARIZE=1 -sEXPORT_NAME=MarvoltEngine
  "-sEXPORTED_FUNCTIONS=_main,_marvolt_post_line" "-sEXPORTED_RUNTIME_METHODS=ccall"
  --extern-post-js=${CMAKE_SOURCE_DIR}/src/frontend/web_cli.js)
if(MARVOLT_WEB_THREADS)
  list(APPEND web_link_options -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=2)
else()
  # The one thread waits for lines and looks at them during a search by
  # handing control back to JavaScript and resuming where it was: the
  # frames on the way are saved in a buffer as deep as a search goes.
  list(APPEND web_link_options -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['marvolt_wait_for_line']"
    -sASYNCIFY_STACK_SIZE=1048576)
endif()
target_link_options(marvolt PRIVATE ${web_link_options})
set_property(TARGET marvolt APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/frontend/web_glue.js
  ${CMAKE_SOURCE_DIR}/src/frontend/web_cli.js)
