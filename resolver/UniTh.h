// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Thread.h"
#include "resolver/LookupResult.h"

#include <atomic>
#include <memory>

// One lookup on its own thread. Its done signal is Terminated, set as the very last step:
// once it reads true, result, add and add1 are final and may be read any number of times; add and
// add1 are the log's lines rendered from result.
class TUniTh : public TThread, public TResolveLines {
public:
    explicit TUniTh(TString screenName) : req(std::move(screenName)) {}

    const TString req; // the screen name, fixed before the thread starts
    TLookupResult result;

protected:
    void Execute() override;
};

// True while no lookup is in progress. Written by the window's thread and the worker's.
extern std::atomic<bool> ready;

// The worker of the most recent lookup; used on the window's thread only.
extern std::unique_ptr<TUniTh> uniTh;
