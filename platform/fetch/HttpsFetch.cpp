// SPDX-License-Identifier: MIT

#include "platform/fetch/HttpsFetch.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/FetchService.h"

namespace {

// Turns the fetch service's result into a returned body or an exception, for GET and form POST
// alike.
std::string Fetch(const TString& address, const std::optional<std::string>& form,
                  const std::optional<TSecret>& bearerToken) {
    // No token at all passes; an empty one is refused.
    if (bearerToken && !IsSendableBearerToken(bearerToken->View())) {
        throw ELoadError(u"the access key cannot go into a request");
    }
    TFetchService* service = FetchService();
    if (service == nullptr) {
        throw ELoadError(u"the network could not be set up");
    }
    TFetchResult result = service->Fetch(address, form, bearerToken);
    // Tested before Ok, because a too-large result has Ok false as well and would otherwise
    // surface as a plain ELoadError.
    if (result.TooLarge) {
        throw ERequestTooLarge(result.Error);
    }
    if (!result.Ok) {
        throw ELoadError(result.Error);
    }
    // Body is a member, so without the move it would be copied.
    return std::move(result.Body);
}

} // namespace

std::string FetchHttps(const TString& address, const std::optional<TSecret>& bearerToken) {
    return Fetch(address, std::nullopt, bearerToken);
}

std::string PostHttpsForm(const TString& address, const std::string& form,
                          const std::optional<TSecret>& bearerToken) {
    // Even an empty form arrives as a set optional, distinct from FetchHttps's nullopt.
    return Fetch(address, form, bearerToken);
}

void PrepareFetch(const TString& address) {
    PrepareFetchService(address);
}
