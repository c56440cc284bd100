// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <string>

// Fetches an https address and returns the body, blocking the calling thread while the
// program's one network thread does the work over a kept-alive connection. Certificates and
// host names are always verified, redirects go to https only, and any status other than 2xx
// with a body is a failure. Each failure raises EXmlLoadError, a network that cannot be set up
// (a module that cannot be loaded, say) among them; nothing is printed.
std::string FetchHttps(const TString& address);

// Asks the network thread, without waiting, to have a connection to the address's server ready
// (its TLS set up, no request sent), so that the fetch that follows costs one round trip. Does
// nothing when a fresh one is already open or opening. Where the network is a module, the first
// call loads it, on a thread of its own.
void PrepareFetch(const TString& address);
