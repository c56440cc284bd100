// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"
#include "platform/fetch/FetchLimits.h"

#include <cstdint>
#include <string>
#include <vector>

// One address a connection may go to.
struct TFetchEndpoint {
    TString Address; // a literal address, e.g. 127.0.0.1
    std::uint16_t Port = 0;

    bool operator==(const TFetchEndpoint&) const = default;
};

// Where the requests for one https origin go, and how its server is checked.
struct TFetchTarget {
    TString Host; // as in the address: the Host header and the name the certificate must hold
    std::uint16_t Port = 443;
    TString ConnectHost; // a literal address, or a name still to resolve
    std::uint16_t ConnectPort = 443;
    std::vector<TFetchEndpoint> ConnectEndpoints; // when set, raced in this order instead
    std::string ExtraCaPem;                       // CA certificates trusted beside the system's
    TFetchLimits Limits;

    bool SameServer(const TFetchTarget& other) const {
        return Host == other.Host && Port == other.Port && ConnectHost == other.ConnectHost &&
               ConnectPort == other.ConnectPort && ConnectEndpoints == other.ConnectEndpoints &&
               ExtraCaPem == other.ExtraCaPem;
    }
};

// The target of an https origin, host (in its ASCII form, as the address carries it) and port,
// after the test redirection if one is set. Thread-safe.
TFetchTarget FetchTargetFor(const TString& host, std::uint16_t port);

// How a network module asks for a target: it is handed this program's FetchTargetFor, so that
// the one test redirection there is stays in one place.
using TFetchTargetFor = TFetchTarget (*)(const TString& host, std::uint16_t port);
