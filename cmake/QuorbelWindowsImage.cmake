# SPDX-License-Identifier: MIT
# The Windows executables' images, for what they cost to start: their code's size, their
# sections laid out for mapping.
if(NOT WIN32)
    return()
endif()

# Optimised as distributions build their packages (-O2), not with CMake's -O3 for Release, whose
# inlining and unrolling make quorbel.exe a sixth larger; under Wine a larger image starts more
# slowly (a millisecond or two for each 100 KB), and nothing in the program waits on its
# processor. GCC takes the last -O it is given, and these options come after
# CMAKE_CXX_FLAGS_RELEASE.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-O2>)

# Each section begins on a page of the file, as it does in memory. Wine maps such a section
# from the file and reads only the pages a program touches; a section at the linker's default
# 512-byte file alignment it reads whole into private memory (half a megabyte more for
# quorbel.exe before main runs). Windows maps either; the file grows by a few kilobytes.
add_link_options(LINKER:--file-alignment=0x1000)
