// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/HttpResponseParser.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// Limits of one fetch. A server that never finishes, or sends without end, must not hold a
// lookup forever nor take the memory it likes.
struct TFetchLimits {
    THttpResponseLimits Response;                  // header and body caps
    std::chrono::milliseconds IdleTimeout{30000};  // nothing arrives for this long
    std::chrono::milliseconds TotalTimeout{60000}; // the whole fetch, redirects included
    int MaxRedirects = 5;
};

// Fetches an https address and returns the body, blocking the calling thread while the
// program's one network thread does the work over a kept-alive connection. Certificates and
// host names are always verified, redirects go to https only, and any status other than 2xx
// with a body is a failure. Each failure raises EXmlLoadError; nothing is printed.
QByteArray FetchHttps(const QString& address);

// Asks the network thread, without waiting, to have a connection to the address's server ready
// (its TLS set up, no request sent), so that the fetch that follows costs one round trip. Does
// nothing when a fresh one is already open or opening.
void PrepareFetch(const QString& address);
