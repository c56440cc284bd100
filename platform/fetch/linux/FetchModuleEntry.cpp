// SPDX-License-Identifier: MIT
// system

// The network module's one exported function (platform/fetch/FetchService.h).

#include "platform/fetch/FetchService.h"

extern "C" __attribute__((visibility("default"))) TFetchService*
QuorbelFetchService(int interface, TFetchTargetFor targetFor) {
    if (interface != FetchModuleInterface || targetFor == nullptr) {
        return nullptr;
    }
    return NetworkThreadService(targetFor);
}
