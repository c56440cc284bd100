// SPDX-License-Identifier: MIT
// system

#include "tests/support/FetchProcess.h"

// Completes the type for the destructor; no state is needed here.
struct TFetchProcess::TState {};

TFetchProcess::TFetchProcess(int&, char**) {}

TFetchProcess::~TFetchProcess() = default;
