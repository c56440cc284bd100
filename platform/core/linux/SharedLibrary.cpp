// SPDX-License-Identifier: MIT
// system

#include "platform/core/linux/SharedLibrary.h"

#include <dlfcn.h>

// Holds one dlopen handle, null after a failed load, for lookups until destruction.
TSharedLibrary::TSharedLibrary(const std::string& name)
    : FHandle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

TSharedLibrary::~TSharedLibrary() {
    if (FHandle != nullptr) {
        dlclose(FHandle);
    }
}

void* TSharedLibrary::Symbol(const char* name) const {
    // To dlsym a null handle is RTLD_DEFAULT, which would search the whole process.
    return FHandle != nullptr ? dlsym(FHandle, name) : nullptr;
}
