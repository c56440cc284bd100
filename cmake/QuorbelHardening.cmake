# SPDX-License-Identifier: MIT
# The hardening a distribution builds its packages with, on every C++ target of the build:
# Debian's hardening=+all on Linux (stack protector, fortified libc calls, format checks,
# control-flow protection, a read-only GOT bound at start), and on Windows its counterparts (ASLR,
# DEP, the stack protector from GCC's static libssp, fortified calls). A sanitizer build keeps to
# its own checks, which FORTIFY's wrappers would bypass; FORTIFY needs an optimised build.
set(QUORBEL_CXX $<COMPILE_LANGUAGE:CXX>)
set(QUORBEL_FORTIFY $<$<AND:${QUORBEL_CXX},$<NOT:$<CONFIG:Debug>>>:_FORTIFY_SOURCE=2>)

if(WIN32)
    add_compile_options($<${QUORBEL_CXX}:-fstack-protector-strong>)
    # The flag at the link makes GCC link its libssp, statically as everything else.
    add_link_options(-fstack-protector-strong)
    add_compile_definitions(${QUORBEL_FORTIFY})
    add_link_options(LINKER:--dynamicbase,--nxcompat)
    # The same sources give the same bytes wherever they are built: no link time in the PE
    # header, and no folder of the source or the build in the strings of __FILE__.
    add_link_options(LINKER:--no-insert-timestamp)
    add_compile_options($<${QUORBEL_CXX}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
        $<${QUORBEL_CXX}:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
    return()
endif()

# Whether the package carries the whole of it, which its check then requires.
set(QUORBEL_HARDENED OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    return()
endif()
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(QUORBEL_HARDENED ON)
endif()
add_compile_options($<${QUORBEL_CXX}:-fstack-protector-strong> $<${QUORBEL_CXX}:-Wformat>
    $<${QUORBEL_CXX}:-Werror=format-security>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    add_compile_options($<${QUORBEL_CXX}:-fcf-protection>)
endif()
add_compile_definitions(${QUORBEL_FORTIFY})
add_link_options(LINKER:-z,relro LINKER:-z,now)
