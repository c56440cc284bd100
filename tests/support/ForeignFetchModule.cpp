// SPDX-License-Identifier: MIT
// A module in the network module's place that has its entry point but speaks another interface,
// as a module left over from another release would: it turns every caller away.

extern "C" __attribute__((visibility("default"))) void* QuorbelFetchService(int, void*) {
    return nullptr;
}
