// SPDX-License-Identifier: MIT
#pragma once

// For tests only: the program itself never calls this.

#include "platform/fetch/FetchTarget.h"

#include <optional>
#include <string>
#include <vector>

// Sends fetches for one production host to loopback ports instead, while the certificate is
// still checked against the production name; the CA given is added to those requests' trust.
struct TFetchTestRoute {
    TString Host; // the production host, e.g. api.vk.ru
    // Raced as a host's addresses are, in this order.
    std::vector<TFetchEndpoint> Endpoints;
    // Kept as PEM and parsed only when a connection is set up: parsing loads the TLS backend,
    // which a measurement of the first fetch of a process must leave to the fetch.
    std::string CaCertificatesPem;
    TFetchLimits Limits; // tests shorten the deadlines
    // Further production hosts sent to the same endpoints, each checked against its own name:
    // another origin on the same loopback server, as a redirect may lead to.
    std::vector<TString> OtherHosts{};
};

// Thread-safe; affects fetches that start afterwards. std::nullopt restores normal fetching.
void SetFetchTestRoute(std::optional<TFetchTestRoute> route);
