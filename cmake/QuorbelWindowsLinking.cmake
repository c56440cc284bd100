# SPDX-License-Identifier: MIT
# How the Windows executables are linked, for what they cost to start: their sections laid out
# for mapping.
if(NOT WIN32)
    return()
endif()

# Each section begins on a page of the file, as it does in memory. Wine maps such a section
# from the file and reads only the pages a program touches; a section at the linker's default
# 512-byte file alignment it reads whole into private memory (half a megabyte more for
# quorbel.exe before main runs). Windows maps either; the file grows by a few kilobytes.
add_link_options(LINKER:--file-alignment=0x1000)

