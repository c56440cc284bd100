// SPDX-License-Identifier: MIT
// system

// The system's event is an eventfd, waited for with poll.

#include "platform/fetch/SystemEvent.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/ErrorText.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The eventfd's counter starts at zero, which poll reports as not readable; Raise adds to it,
// while Raised and WaitForEither only poll and take nothing from it, so one raise can wake several
// waits.
TSystemEvent::TSystemEvent() : FHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (FHandle < 0) {
        throw EOutOfResources(u"the system refused an event for the network");
    }
}

TSystemEvent::~TSystemEvent() {
    close(static_cast<int>(FHandle));
}

void TSystemEvent::Raise() {
    // Never read: once raised, the eventfd stays readable for every wait after.
    const std::uint64_t one = 1;
    while (write(static_cast<int>(FHandle), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool TSystemEvent::Raised() const {
    pollfd raised{static_cast<int>(FHandle), POLLIN, 0};
    // A timeout of zero asks for the state without waiting.
    return poll(&raised, 1, 0) > 0;
}

TEventWait WaitForEither(const TSystemEvent& first, const TSystemEvent& second, int milliseconds) {
    pollfd waited[2] = {{static_cast<int>(first.Handle()), POLLIN, 0},
                        {static_cast<int>(second.Handle()), POLLIN, 0}};
    const int ready = poll(waited, 2, milliseconds);
    // An interrupted poll is no failure: it falls through with ready at -1 and returns Timeout, so
    // Timeout can come before the milliseconds are over.
    if (ready < 0 && errno != EINTR) {
        FailLoad(ErrorText("could not wait", errno));
    }
    // When both events are raised, the first one wins.
    if (ready > 0 && waited[0].revents != 0) {
        return TEventWait::First;
    }
    return ready > 0 && waited[1].revents != 0 ? TEventWait::Second : TEventWait::Timeout;
}
