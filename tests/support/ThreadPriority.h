// SPDX-License-Identifier: MIT
#pragma once

// A TThread's priority in the system's own terms: Linux's nice values, Windows' priority levels.

#include "platform/core/Thread.h"

#include <vector>

struct TPriorityCase {
    const char* Name;
    int Starter; // the level of the thread that calls Start
    TThreadPriority Priority;
    int Expected; // the level Execute runs at
};

// Only steps down: raising a priority needs a privilege the test may or may not have.
std::vector<TPriorityCase> PriorityCases();

// Puts the calling thread at level; false where the system refuses.
bool SetCallingThreadPriority(int level);
