// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

// Fetches an https address and returns the body, blocking the calling thread while the
// program's one network thread does the work over a kept-alive connection. Certificates and
// host names are always verified, redirects go to https only, and any status other than 2xx
// with a body is a failure. Each failure raises ELoadError, a network that cannot be set up
// (a module that cannot be loaded, say) among them; nothing is printed.
//
// A bearer token, when given, is a secret: it goes as "Authorization: Bearer <token>" on the
// requests to the address's own origin (its host and port) alone, and nowhere else. A redirect
// to another origin drops it for the rest of the fetch, even one that leads back. A token that
// could not go into a header as it is (see IsSendableBearerToken) fails the fetch before any
// connection; no message ever holds it.
std::string FetchHttps(const TString& address,
                       const std::optional<TSecret>& bearerToken = std::nullopt);

// The same as a POST of a form, its fields already encoded as application/x-www-form-urlencoded:
// for a question too long for an address. A redirect by 307 or 308 takes the form along, one by
// 301, 302 or 303 asks for the new address by GET, as browsers do. The form is sent once more
// where a GET would be, so it must only ask, never change anything. A server that refuses the
// request as too large (413, 414) raises ERequestTooLarge.
std::string PostHttpsForm(const TString& address, const std::string& form,
                          const std::optional<TSecret>& bearerToken = std::nullopt);

// True for a token of visible ASCII characters alone (no space, no control), at least one: what
// an Authorization header can carry without being cut or extended.
inline bool IsSendableBearerToken(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(),
                                         [](char byte) { return byte > ' ' && byte < '\x7F'; });
}

// Asks the network thread, without waiting, to have a connection to the address's server ready
// (its TLS set up, no request sent), so that the fetch that follows costs one round trip. Does
// nothing when a fresh one is already open or opening. Where the network is a module, the first
// call loads it, on a thread of its own.
void PrepareFetch(const TString& address);
