// SPDX-License-Identifier: MIT
#pragma once

// The one seam between FetchHttps and the network: the program's one network thread, its
// kept-alive connection and the client on it. On Linux it lives in a module that the program
// loads on first use, so that TLS and everything it brings is mapped only once someone starts
// typing; on Windows, whose sockets and TLS come with the system, it is linked in.

#include "platform/core/Secret.h"
#include "platform/core/Text.h"
#include "platform/fetch/FetchTarget.h"

#include <optional>
#include <string>

struct TFetchResult {
    bool Ok = false;
    std::string Body;
    TString Error;
    bool TooLarge = false; // refused as too large to take: ERequestTooLarge
};

// Lives until the end of the program; the program never deletes it.
class TFetchService {
public:
    // Blocks the calling thread until the answer, or a failure, is in: a GET, or with a form a
    // POST of it. The bearer token goes as FetchHttps says (platform/fetch/HttpsFetch.h); it has
    // been checked as sendable.
    virtual TFetchResult Fetch(const TString& address, const std::optional<std::string>& form,
                               const std::optional<TSecret>& bearerToken) = 0;

    // Returns at once; has a connection to the address's server made ready, no request sent.
    virtual void Prepare(const TString& address) = 0;

protected:
    ~TFetchService() = default;
};

// The network service, made (or, on Linux, loaded) on first use; null when it cannot be had.
// Waits for a load under way.
TFetchService* FetchService();

// Starts making the service ready without waiting, and prepares the address once it is.
void PrepareFetchService(const TString& address);

// Raised whenever the module's seam below changes shape, so that a stale module is refused.
constexpr int FetchModuleInterface = 6;

// The module's one exported function: its service, or null when it does not speak `interface`.
// The module is handed this program's FetchTargetFor, so that the one test redirection there is
// stays in the program.
extern "C" {
using TFetchModuleEntry = TFetchService* (*)(int interface, TFetchTargetFor targetFor);
}
inline constexpr char FetchModuleEntryName[] = "QuorbelFetchService";

// The service that the client of this build makes, with its own network thread: what the
// module's entry returns on Linux and what FetchService returns on Windows.
TFetchService* NetworkThreadService(TFetchTargetFor targetFor);
