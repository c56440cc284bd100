// SPDX-License-Identifier: MIT

#include "resolver/UniTh.h"

#include "resolver/OneLookup.h"

std::atomic<bool> ready{false};
std::unique_ptr<TUniTh> uniTh;

void TUniTh::Execute() {
    ready = false;
    result.Given = req;
    try {
        result = LookUpGivenText(req);
        static_cast<TResolveLines&>(*this) = ResultLines(result);
    } catch (...) {
        // A failed lookup shows only through the lines as they stand now.
    }
    ready = true;
    Terminate();
}
