// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A system call's failure as the fetch tells it on both systems: what failed, then the
// system's code.
inline std::string ErrorText(const char* what, int code) {
    return std::string(what) + " (error " + std::to_string(code) + ")";
}
