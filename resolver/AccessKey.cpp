// SPDX-License-Identifier: MIT

#include "resolver/AccessKey.h"

#include <mutex>

namespace {

std::mutex keyMutex;
std::optional<std::string> key; // guarded by keyMutex

} // namespace

std::optional<std::string> CurrentAccessKey() {
    const std::lock_guard lock(keyMutex);
    return key;
}

TKeyKeeping SaveAccessKey(std::string newKey) {
    const std::lock_guard lock(keyMutex);
    key = std::move(newKey);
    return TKeyKeeping::ThisRunOnly;
}

void RemoveAccessKey() {
    const std::lock_guard lock(keyMutex);
    key.reset();
}
