// SPDX-License-Identifier: MIT
#pragma once

// The one seam between the program and its network module. The module carries the HTTPS client,
// its host lookups and TLS, and with them QtNetwork and the libraries that come with it; the
// program loads it on first use, so that none of that is mapped before someone starts typing.

#include "platform/core/FetchTarget.h"
#include "platform/core/Text.h"

#include <optional>
#include <string>

struct TFetchResult {
    bool Ok = false;
    std::string Body;
    TString Error;
};

// The module's fetch service: the program's one network thread with its kept-alive connection.
// It lives until the end of the program; the program never deletes it.
class TFetchService {
public:
    // Blocks the calling thread until the answer, or a failure, is in. The bearer token goes
    // as FetchHttps says (platform/core/HttpsFetch.h); it has been checked as sendable.
    virtual TFetchResult Fetch(const TString& address,
                               const std::optional<std::string>& bearerToken) = 0;

    // Returns at once; has a connection to the address's server made ready, no request sent.
    virtual void Prepare(const TString& address) = 0;

protected:
    ~TFetchService() = default;
};

// Raised whenever the seam below changes shape, so that a stale module is refused, not called.
constexpr int FetchModuleInterface = 3;

// The module's one exported function: its service, or null when it does not speak `interface`.
extern "C" {
using TFetchModuleEntry = TFetchService* (*)(int interface, TFetchTargetFor targetFor);
}
inline constexpr char FetchModuleEntryName[] = "QuorbelFetchService";
