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

# Every test's environment: no session bus, so that nothing reaches the user's own Secret Service.
# A test that needs one starts a private session of its own (tests/secret_service/run.sh).
set(QUORBEL_TEST_ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=${PROJECT_BINARY_DIR}/no-session-bus")

# A folder that adds tests calls quorbel_test_folder() once; at the folder's end its tests are
# made to see no proxy, and given the time that the build's test runner needs.
function(quorbel_test_folder)
    cmake_language(DEFER CALL quorbel_unset_proxy_variables)
    cmake_language(DEFER CALL quorbel_scale_test_timeouts)
endfunction()

# The proxy variables that curl, libproxy and Wine's WinINet read. No test sees the machine's own
# proxy: every test starts with those variables unset, but for those its ENVIRONMENT sets on
# purpose, and with libproxy held to the environment, so that it reads no desktop's settings
# (GNOME's, KDE's, NetworkManager's): libproxy 0.4 looks for its modules in a folder that does
# not exist, and 0.5, which has the desktops' settings built in, is told to use its environment's
# alone.
set(QUORBEL_PROXY_VARIABLES
    http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY)
function(quorbel_unset_proxy_variables)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} ENVIRONMENT environment)
        set(modifications "PX_MODULE_PATH=set:${PROJECT_BINARY_DIR}/no-libproxy-modules"
            "PX_FORCE_CONFIG=set:config-env")
        foreach(variable IN LISTS QUORBEL_PROXY_VARIABLES)
            if(NOT environment MATCHES "(^|;)${variable}=")
                list(APPEND modifications "${variable}=unset:")
            endif()
        endforeach()
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${modifications})
    endforeach()
endfunction()

# 32-bit Wine on a kernel that runs no 32-bit code runs under qemu (tests/wine/ia32.sh), several
# times slower: each test's time limit, and the waits of the tests themselves
# (QUORBEL_TEST_TIME_SCALE, which ia32.sh sets), grow by the same factor there. A build configured
# with QUORBEL_FORCE_QEMU=1 in the environment takes that route on any kernel, its tests told so
# themselves, so that a later ctest without the variable runs them as their limits expect.
set(QUORBEL_TEST_TIME_SCALE 1)
set(QUORBEL_FORCE_QEMU OFF)
if(CMAKE_CROSSCOMPILING AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    execute_process(COMMAND /usr/lib/wine/wine --version RESULT_VARIABLE wine_status
        OUTPUT_QUIET ERROR_QUIET)
    if("$ENV{QUORBEL_FORCE_QEMU}" STREQUAL "1")
        set(QUORBEL_FORCE_QEMU ON)
    endif()
    if(QUORBEL_FORCE_QEMU OR NOT wine_status EQUAL 0)
        set(QUORBEL_TEST_TIME_SCALE 4)
    endif()
endif()
function(quorbel_scale_test_timeouts)
    if(QUORBEL_TEST_TIME_SCALE EQUAL 1)
        return()
    endif()
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} TIMEOUT timeout)
        if(timeout)
            math(EXPR timeout "${timeout} * ${QUORBEL_TEST_TIME_SCALE}")
            set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
        endif()
        if(QUORBEL_FORCE_QEMU)
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                QUORBEL_FORCE_QEMU=set:1)
        endif()
    endforeach()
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
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QUORBEL_TEST_ENV};${QUORBEL_SANITIZER_ENV}")
endfunction()

# doctest programs. Debian's doctest-dev is a host package: only its own folder is put on the
# include path (<doctest.h>), since the mingw-w64 compilers must not see the host's /usr/include.
find_path(QUORBEL_DOCTEST_DIR doctest.h PATHS /usr/include/doctest NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# One doctest program per unit. On Windows it is a console program, so that Wine shows doctest's
# report on the test's own output, and CTest runs it through the cross-compiling emulator
# (64-bit Wine, tests/wine/run.sh). ARGUMENTS go to the program (a doctest filter, say).
# LAUNCHER: a command that runs the program, given after it (and after --emulator=<the emulator>
# in a cross build), as fetch_test_server.py does.
function(quorbel_add_doctest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT;ARGUMENTS;LAUNCHER"
        ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    quorbel_warnings(${name})
    target_include_directories(${name} SYSTEM PRIVATE ${QUORBEL_DOCTEST_DIR})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    if(WIN32)
        target_link_options(${name} PRIVATE -mconsole -static)
    endif()
    if(ARG_LAUNCHER)
        set(emulator)
        if(CMAKE_CROSSCOMPILING_EMULATOR)
            set(emulator --emulator=${CMAKE_CROSSCOMPILING_EMULATOR})
        endif()
        add_test(NAME ${name}
            COMMAND ${ARG_LAUNCHER} ${emulator} $<TARGET_FILE:${name}> ${ARG_ARGUMENTS})
    else()
        add_test(NAME ${name} COMMAND ${name} ${ARG_ARGUMENTS})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()

# A test of shared behaviour: one doctest program built from one source for both systems, run
# natively on Linux and under Wine for Windows. PUMPS_MESSAGES: the test runs the thread's message
# loop (tests/support/MessagePump.h), and its main makes what the system's loop needs first.
# OWN_MAIN: the test's source has its main, to read arguments of its own. LAUNCHER: as above.
function(quorbel_add_shared_test name)
    cmake_parse_arguments(ARG "PUMPS_MESSAGES;OWN_MAIN" "TIMEOUT" "SOURCES;LIBRARIES;ARGUMENTS;LAUNCHER"
        ${ARGN})
    set(support ${PROJECT_SOURCE_DIR}/tests/support)
    if(ARG_OWN_MAIN)
        set(main)
    elseif(ARG_PUMPS_MESSAGES)
        set(main ${support}/MessagePump.h ${support}/${QUORBEL_TOOLKIT}/MessagePump.cpp
            ${support}/${QUORBEL_TOOLKIT}/PumpingMain.cpp)
    else()
        set(main ${support}/DoctestMain.cpp)
    endif()
    quorbel_add_doctest(${name} SOURCES ${ARG_SOURCES} ${main} LIBRARIES ${ARG_LIBRARIES}
        TIMEOUT ${ARG_TIMEOUT} ARGUMENTS ${ARG_ARGUMENTS} LAUNCHER ${ARG_LAUNCHER}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QUORBEL_TEST_ENV};${QUORBEL_SANITIZER_ENV}")
endfunction()
