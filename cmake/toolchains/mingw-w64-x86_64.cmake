# SPDX-License-Identifier: MIT
# The same sources as a 64-bit Windows executable, whose tests run under 64-bit Wine: the fallback
# for a machine whose kernel runs no 32-bit code (no IA-32 user mode), where 32-bit Wine cannot run.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORBEL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
