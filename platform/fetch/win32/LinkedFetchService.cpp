// SPDX-License-Identifier: MIT
// system

// Windows has its sockets and TLS from the start: the network thread is linked in, and made
// on the first fetch or warm-up.

#include "platform/fetch/FetchService.h"

TFetchService* FetchService() {
    return NetworkThreadService(&FetchTargetFor);
}

void PrepareFetchService(const TString& address) {
    FetchService()->Prepare(address);
}
