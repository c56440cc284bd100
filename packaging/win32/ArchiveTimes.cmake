# SPDX-License-Identifier: MIT
# Run by cpack on the packages it made: the zip's entries carry their files' times, the change
# time among them, which nothing can set; strip-nondeterminism puts the commit's time in their
# place, and the entries in the order of their names.
if(NOT CPACK_QUORBEL_SOURCE_DATE_EPOCH)
    return()
endif()
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    if(archive MATCHES "\\.zip$")
        execute_process(COMMAND strip-nondeterminism --type zip
            --timestamp ${CPACK_QUORBEL_SOURCE_DATE_EPOCH} ${archive}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
