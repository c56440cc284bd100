// SPDX-License-Identifier: MIT
// system

// The system's event is a manual-reset event, waited for with WaitForMultipleObjects.

#include "platform/fetch/SystemEvent.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/ErrorText.h"

#include <windows.h>

TSystemEvent::TSystemEvent()
    : FHandle(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
    if (FHandle == 0) {
        throw EOutOfResources(u"the system refused an event for the network");
    }
}

TSystemEvent::~TSystemEvent() {
    CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

void TSystemEvent::Raise() {
    SetEvent(reinterpret_cast<HANDLE>(FHandle));
}

bool TSystemEvent::Raised() const {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(FHandle), 0) == WAIT_OBJECT_0;
}

TEventWait WaitForEither(const TSystemEvent& first, const TSystemEvent& second, int milliseconds) {
    const HANDLE handles[] = {reinterpret_cast<HANDLE>(first.Handle()),
                              reinterpret_cast<HANDLE>(second.Handle())};
    switch (WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(milliseconds))) {
    case WAIT_OBJECT_0:
        return TEventWait::First;
    case WAIT_OBJECT_0 + 1:
        return TEventWait::Second;
    case WAIT_TIMEOUT:
        return TEventWait::Timeout;
    default:
        FailLoad(ErrorText("could not wait", static_cast<int>(GetLastError())));
    }
}
