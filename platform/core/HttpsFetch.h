#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>

// Limits of one fetch. A server that never finishes, or sends without end, must not hold a
// lookup forever.
struct TFetchLimits {
    std::int64_t MaxBodyBytes = 1 << 20;           // counted as it arrives, after decompression
    std::chrono::milliseconds IdleTimeout{30000};  // nothing arrives for this long
    std::chrono::milliseconds TotalTimeout{60000}; // the whole fetch, redirects included
    int MaxRedirects = 5;
};

// Fetches an https address on the calling thread, with a local event loop, and returns the body.
// Certificates and host names are always verified, redirects go to https only, and any status
// other than 2xx is a failure. Each failure raises EXmlLoadError; nothing is printed.
QByteArray FetchHttps(const QString& address);
