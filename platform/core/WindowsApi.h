// SPDX-License-Identifier: MIT
#pragma once

// The handful of Windows API names the program calls (window handles, messages, timers, the
// message queue, COM apartments). On Windows they are the real ones; elsewhere our own layer
// offers them with the same shapes, over Qt.
#ifdef _WIN32
#include "platform/core/win32/WindowsApi.h"
#else
#include "platform/core/qt/WindowsApi.h"
#endif
