# SPDX-License-Identifier: MIT
# The shipped program: a 32-bit (PE32, Intel 80386) Windows executable.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORBEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
