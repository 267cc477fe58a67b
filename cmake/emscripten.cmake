# WebAssembly build with Debian's Emscripten, for pages and Node:
#   scripts/setup.sh emscripten node-acorn
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
#   cmake --build build-wasm -j4 --target marvolt
#   node build-wasm/marvolt.js bench
# MARVOLT_ARCH is "simd128" (128-bit WebAssembly SIMD, the default) or
# "wasm" (no vector instructions); MARVOLT_WEB_THREADS=OFF builds the engine
# for pages without cross-origin isolation, which have no shared memory.
#
# emcc runs its JavaScript passes with node, which must find Debian's acorn
# even when the machine's node is not Debian's.
set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten CACHE PATH "Emscripten's folder")
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)

set(MARVOLT_EMCC_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${MARVOLT_EMCC_ENV})
set(CMAKE_CXX_COMPILER_LAUNCHER ${MARVOLT_EMCC_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${MARVOLT_EMCC_ENV})
set(CMAKE_C_LINKER_LAUNCHER ${MARVOLT_EMCC_ENV})
