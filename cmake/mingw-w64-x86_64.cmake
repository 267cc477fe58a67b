# Windows x86-64 cross build with Debian's MinGW-w64 toolchain, in its POSIX
# threads variant (the engine's threads, mutexes and condition variables
# come from winpthreads):
#   scripts/setup.sh g++-mingw-w64-x86-64-posix
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows -j2 --target marvolt
# gives build-windows/marvolt.exe, which needs no DLL of the toolchain. With
# -DMARVOLT_ARCH=auto it carries every x86-64 level: the one the .zip holds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Built programs run under wine where they run at all (a cross-compiled
# test's discovery, for one).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
