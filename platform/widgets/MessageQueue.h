// SPDX-License-Identifier: MIT
#pragma once

// The thread's message queue: PeekMessageW, MSG, WM_CHAR and PM_REMOVE. On Windows they are
// the system's; elsewhere the widgets layer implements PeekMessageW for its key handling.
#include "platform/core/WindowsApi.h"
