# SPDX-License-Identifier: MIT
# Run by cpack on the packages it made: the zip's entries carry their files' times, the change
# time among them, which nothing can set; strip-nondeterminism puts in their place the time of
# the commit, taken when cpack runs (SOURCE_DATE_EPOCH where the environment sets it, as a
# release build outside a checkout does, else the checkout's last commit), and the entries in the
# order of their names.
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
if(NOT CPACK_PACKAGE_FILES)
    return()
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch AND CPACK_QUORBEL_GIT)
    execute_process(COMMAND ${CPACK_QUORBEL_GIT} log -1 --format=%ct
        WORKING_DIRECTORY ${CPACK_QUORBEL_SOURCE_DIR}
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(WARNING "Neither SOURCE_DATE_EPOCH nor git gives a time: the zip keeps its files' own")
    return()
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND strip-nondeterminism --type zip --timestamp ${epoch} ${zip}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
