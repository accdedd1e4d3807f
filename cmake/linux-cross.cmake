# Cross-build for another Linux architecture with Debian's cross compilers,
# statically linked so that qemu-user runs the programs without a sysroot:
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
#         -DDRILLS_CROSS_TRIPLE=aarch64-linux-gnu
# (s390x-linux-gnu for a big-endian machine). The tests run on this machine:
# tests/cross_test.sh points the host's dialogue tests at these programs.
# With -DDRILLS_CROSS_STATIC=OFF the programs link the target's C library
# dynamically, as that architecture's own Debian build would (its package;
# qemu-user then runs them with QEMU_LD_PREFIX=/usr/<triple>).
set(CMAKE_SYSTEM_NAME Linux)
if(NOT DRILLS_CROSS_TRIPLE)
  message(FATAL_ERROR "set DRILLS_CROSS_TRIPLE, e.g. aarch64-linux-gnu")
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${DRILLS_CROSS_TRIPLE}")
# try_compile projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRILLS_CROSS_TRIPLE DRILLS_CROSS_STATIC)
if(NOT DEFINED DRILLS_CROSS_STATIC)
  set(DRILLS_CROSS_STATIC ON)
endif()

set(CMAKE_C_COMPILER ${DRILLS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DRILLS_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${DRILLS_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(DRILLS_CROSS_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
