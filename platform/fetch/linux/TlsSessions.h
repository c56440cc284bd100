// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/fetch/TlsContext.h"

// What a context's session cache has done so far, for the tests to see it work.
struct TTlsSessionCounts {
    int Received = 0; // sessions the servers handed over (a TLS 1.3 ticket each)
    int Resumed = 0;  // connections that resumed one
};
TTlsSessionCounts TlsSessionCounts(TTlsContext& context);
