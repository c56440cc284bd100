// SPDX-License-Identifier: MIT
// The network thread's stop for tests that read the proxy's settings without the fetch's sockets.

#include "platform/fetch/SystemNetwork.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TStopSignal::TStopSignal() : FHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TStopSignal::~TStopSignal() {
    close(static_cast<int>(FHandle));
}

void TStopSignal::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(static_cast<int>(FHandle), &one, sizeof one);
}

bool TStopSignal::Raised() const {
    pollfd wait{static_cast<int>(FHandle), POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
}
