# SPDX-License-Identifier: MIT
# A Windows GUI executable, cross-built with Debian's mingw-w64 (posix thread model, so that
# std::thread and std::mutex work). Included by the toolchain file of each architecture, which
# sets QUORBEL_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORBEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORBEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORBEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORBEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything the executables need of GCC's runtime (libstdc++, libgcc, winpthread) is linked in:
# they import only DLLs that Windows itself ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Release executables without their symbol tables.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -s)

# Tests run under the Wine of the build's architecture (tests/wine/environment.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tests/wine/run.sh)
