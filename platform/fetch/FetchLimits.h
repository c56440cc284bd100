// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fetch/HttpResponseParser.h"

#include <chrono>

// Limits of one fetch. A server that never finishes, or sends without end, must not hold a
// lookup forever nor take the memory it likes.
struct TFetchLimits {
    THttpResponseLimits Response;                  // header and body caps
    std::chrono::milliseconds IdleTimeout{30000};  // nothing arrives for this long
    std::chrono::milliseconds TotalTimeout{60000}; // the whole fetch, redirects included
    int MaxRedirects = 5;
};
