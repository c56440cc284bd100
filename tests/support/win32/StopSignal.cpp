// SPDX-License-Identifier: MIT
// The network thread's stop for tests that read the proxy's settings without the fetch's sockets.

#include "platform/core/WindowsApi.h"
#include "platform/fetch/SystemNetwork.h"

TStopSignal::TStopSignal()
    : FHandle(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

TStopSignal::~TStopSignal() {
    CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

void TStopSignal::Raise() {
    SetEvent(reinterpret_cast<HANDLE>(FHandle));
}

bool TStopSignal::Raised() const {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(FHandle), 0) == WAIT_OBJECT_0;
}
