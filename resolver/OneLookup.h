// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"
#include "resolver/LookupResult.h"

#include <cstddef>
#include <optional>

// One lookup, the same for a typed name and for a list's line: the text as given read, then the
// name asked for and the answer read into the result.

// Reads the text as given: a name to ask for (NotLookedUp), or the result of a text that needs no
// request (an address of no page, a short link, VK ID, a line longer than maxLength).
TLookupResult ReadGivenText(const TString& given, std::size_t maxLength = TString::npos);

// Which hint VK's refusals get for a lookup made with this key, or without one.
TKeyUse KeyUseOf(const std::optional<TSecret>& key);

// Asks VK for the result's name, with the key or without, and reads the answer into it: a failed
// fetch or document is FailedLoad, a name VK's front end refuses as too large TooLargeForVk.
void AskVk(TLookupResult& result, const std::optional<TSecret>& key);

// A typed name's lookup from start to end, in a COM apartment of its own on Windows: the
// connection made ready, the user's key read, the name asked for. A name too large for VK is a
// failed load here, as every failed fetch of a typed name is.
TLookupResult LookUpGivenText(const TString& given);
