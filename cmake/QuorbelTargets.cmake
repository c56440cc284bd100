# SPDX-License-Identifier: MIT
# Warnings apply to our own targets only, never to Qt's headers seen through -isystem.
function(quorbel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

function(quorbel_library target)
    add_library(${target} STATIC ${ARGN})
    quorbel_warnings(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# One Qt Test executable per unit, run headless under the offscreen platform.
function(quorbel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    quorbel_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QUORBEL_SANITIZER_ENV}")
endfunction()

# One doctest program per unit on Windows, run by CTest through the cross-compiling emulator
# (64-bit Wine, tests/wine/run.sh). Debian's doctest-dev is a host package: its one header is
# copied into the build, since the mingw-w64 compilers must not see the host's /usr/include.
function(quorbel_add_doctest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
    if(NOT TARGET quorbel_doctest)
        find_file(QUORBEL_DOCTEST_HEADER doctest.h PATHS /usr/include/doctest
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
        configure_file(${QUORBEL_DOCTEST_HEADER}
            ${PROJECT_BINARY_DIR}/doctest/include/doctest/doctest.h COPYONLY)
        add_library(quorbel_doctest INTERFACE)
        target_include_directories(quorbel_doctest SYSTEM INTERFACE
            ${PROJECT_BINARY_DIR}/doctest/include)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    quorbel_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} quorbel_doctest)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()
