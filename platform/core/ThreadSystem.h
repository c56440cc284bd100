// SPDX-License-Identifier: MIT
#pragma once

// The system's part of TThread, implemented once per system.

#include "platform/core/Thread.h"

// The calling thread's scheduling priority, in the system's own terms.
int CurrentThreadPriority();

// Gives the calling thread priority; a system whose levels are relative (Linux's nice values)
// steps from starterPriority, what CurrentThreadPriority returned on the thread that started it.
// Where the system refuses (raising a priority needs privileges a desktop program lacks), the
// thread keeps the priority it has.
void SetCurrentThreadPriority(int starterPriority, TThreadPriority priority);

// Ends the process at once with status, without running any destructor.
[[noreturn]] void EndProcessNow(int status);
