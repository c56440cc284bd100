// SPDX-License-Identifier: MIT

#include "resolver/OneLookup.h"

#include "platform/core/ComApartment.h"
#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/ResolveRequest.h"
#include "resolver/ScreenNameInput.h"

TLookupResult ReadGivenText(const TString& given, std::size_t maxLength) {
    TLookupResult result;
    result.Given = given;
    if (given.size() > maxLength) {
        result.Outcome = TLookupOutcome::LineTooLong;
        return result;
    }
    // An address or a mention is asked for the page it names; the lines show it as given.
    const TScreenNameInput input = ReadScreenNameInput(given);
    if (!input.NoPageLine.empty()) {
        result.Outcome = TLookupOutcome::NoRequest;
        result.NoRequestLine = input.NoPageLine;
        return result;
    }
    result.Outcome = TLookupOutcome::NotLookedUp;
    result.ScreenName = input.ScreenName;
    return result;
}

TKeyUse KeyUseOf(const std::optional<TSecret>& key) {
    return key                                             ? TKeyUse::WithKey
           : StoredAccessKeyProblem() != TKeyProblem::None ? TKeyUse::StoredKeyUnusable
                                                           : TKeyUse::WithoutKey;
}

void AskVk(TLookupResult& result, const std::optional<TSecret>& key) {
    result.Outcome = TLookupOutcome::FailedLoad;
    try {
        // Without a key the lookup is the one it always was; with one, VK's current contract.
        const std::string body = FetchHttps(key ? BuildKeyedResolveRequest(result.ScreenName)
                                                : BuildResolveRequest(result.ScreenName),
                                            key);
        result.KeyUse = KeyUseOf(key);
        TXMLDocument document;
        ReadBody(body, document, result);
    } catch (const ERequestTooLarge&) {
        // One name alone cannot be asked in smaller parts.
        result.Outcome = TLookupOutcome::TooLargeForVk;
    } catch (const EContentError&) {
        // The result stands as far as the answer could be read.
    } catch (const Exception&) {
        result.Outcome = TLookupOutcome::FailedLoad;
        result.ErrorCode.clear();
    }
}

TLookupResult LookUpGivenText(const TString& given) {
    TLookupResult result = ReadGivenText(given);
    if (result.Outcome != TLookupOutcome::NotLookedUp) {
        return result;
    }
    // Each lookup runs in a COM apartment of its own on Windows, as the thread design has it; the
    // document, made inside it, goes before it.
    const TComApartment apartment;
    // The connection is set up while the key is read, unless a key stroke began both.
    PrepareResolver();
    AskVk(result, CurrentAccessKey());
    if (result.Outcome == TLookupOutcome::TooLargeForVk) {
        // A typed lookup's failed fetch leaves its one empty line, whatever refused it.
        result.Outcome = TLookupOutcome::FailedLoad;
    }
    return result;
}
