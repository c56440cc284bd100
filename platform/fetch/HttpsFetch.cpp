// SPDX-License-Identifier: MIT

#include "platform/fetch/HttpsFetch.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/FetchService.h"

// Passes each fetch to the shared service and turns its result, which reports failure as a value,
// into a returned body or a thrown ELoadError.
std::string FetchHttps(const TString& address, const std::optional<TSecret>& bearerToken) {
    if (bearerToken && !IsSendableBearerToken(bearerToken->View())) {
        throw ELoadError(u"the access key cannot go into a request");
    }
    TFetchService* service = FetchService();
    if (service == nullptr) {
        throw ELoadError(u"the network could not be set up");
    }
    TFetchResult result = service->Fetch(address, bearerToken);
    if (!result.Ok) {
        throw ELoadError(result.Error);
    }
    // Body is a member of the local result, so without the move the return would copy it.
    return std::move(result.Body);
}

void PrepareFetch(const TString& address) {
    PrepareFetchService(address);
}
