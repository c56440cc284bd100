// SPDX-License-Identifier: MIT

#include "resolver/UniTh.h"

#include "platform/core/ComApartment.h"
#include "platform/core/XmlDocument.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/ScreenNameInput.h"

std::atomic<bool> ready{false};
std::unique_ptr<TUniTh> uniTh;

namespace {

void LookUp(const TString& given, const TString& screenName, TResolveLines& lines) {
    // Each lookup runs in a COM apartment of its own on Windows, as the thread design has it; the
    // document, made inside it, goes before it.
    const TComApartment apartment;
    TXMLDocument document;
    // The connection is set up while the key is read, unless a key stroke began both.
    PrepareResolver();
    // Without a key the lookup is the one it always was; with one, VK's current contract.
    const std::optional<TSecret> key = CurrentAccessKey();
    const std::string body = FetchHttps(
        key ? BuildKeyedResolveRequest(screenName) : BuildResolveRequest(screenName), key);
    const TKeyUse keyUse = key ? TKeyUse::WithKey
                           : StoredAccessKeyProblem() != TKeyProblem::None
                               ? TKeyUse::StoredKeyUnusable
                               : TKeyUse::WithoutKey;
    InterpretBody(body, document, given, lines, keyUse);
}

} // namespace

void TUniTh::Execute() {
    ready = false;
    try {
        // An address or a mention is asked for the page it names; the lines show it as given.
        const TScreenNameInput input = ReadScreenNameInput(req);
        if (input.NoPageLine.empty()) {
            LookUp(req, input.ScreenName, *this);
        } else {
            add = RequestLine(req);
            add1 = input.NoPageLine;
        }
    } catch (...) {
        // A failed lookup shows only through the lines as they stand now.
    }
    ready = true;
    Terminate();
}
