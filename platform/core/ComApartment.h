// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/WindowsApi.h"

// The calling thread's single-threaded COM apartment, entered for the lifetime of this object.
// A refusal (the thread already lives in another kind of apartment) changes nothing for the
// caller; only an apartment that was entered here is left again.
class TComApartment {
public:
    TComApartment() : FEntered(CoInitialize(nullptr) >= 0) {}
    ~TComApartment() {
        if (FEntered) {
            CoUninitialize();
        }
    }

    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

private:
    bool FEntered;
};
