# SPDX-License-Identifier: MIT
# Read by cpack for each generator in turn: the installer is the zip's name with "-setup".
if(CPACK_GENERATOR STREQUAL "NSIS")
    string(APPEND CPACK_PACKAGE_FILE_NAME -setup)
endif()
