// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

// What a test program needs of its process before its first fetch, held for the program's life:
// on Linux, the application object without which the network module's Qt event loop cannot
// run; nothing on Windows.
class TFetchProcess {
public:
    TFetchProcess(int& argc, char** argv);
    ~TFetchProcess();
    TFetchProcess(const TFetchProcess&) = delete;
    TFetchProcess& operator=(const TFetchProcess&) = delete;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
