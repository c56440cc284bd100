# SPDX-License-Identifier: MIT
# The Windows executables' images, for what they cost to start: their code's size, their
# sections laid out for mapping, and DLLs that the window does not need loaded on first use.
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

# quorbel_delay_loaded_imports(TARGET DLL FUNCTION@ARGUMENT_BYTES...): an import library of the
# named functions of DLL, which loads that DLL on the first call of one of them, through
# mingw-w64's delay-load helper (__delayLoadHelper2), rather than when the program starts. The
# argument bytes name the 32-bit functions as i686 decorates them (stdcall); x86_64 has no
# decoration. Where the DLL cannot be loaded, the first call raises the helper's exception.
function(quorbel_delay_loaded_imports target dll)
    set(exports)
    foreach(function IN LISTS ARGN)
        if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
            string(REGEX REPLACE "@[0-9]+$" "" function ${function})
        endif()
        string(APPEND exports "${function}\n")
    endforeach()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target})
    # Written only when it changes, so that a new configure relinks nothing.
    file(CONFIGURE OUTPUT ${folder}/${dll}.def CONTENT "LIBRARY ${dll}\nEXPORTS\n${exports}")
    set(library ${folder}/lib${target}.a)
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_DLLTOOL} --input-def ${folder}/${dll}.def --kill-at
                --output-delaylib ${library}
        DEPENDS ${folder}/${dll}.def VERBATIM)
    add_custom_target(${target}_library DEPENDS ${library})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${library})
    add_dependencies(${target} ${target}_library)
endfunction()
