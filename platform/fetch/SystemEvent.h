// SPDX-License-Identifier: MIT
#pragma once

// The system's waitable flag and its wait: each system's part, in linux/SystemEvent.cpp and
// win32/SystemEvent.cpp.

#include <cstdint>

// A flag that, once raised, stays raised for every wait after: the system's waitable object (an
// eventfd on Linux, a manual-reset event on Windows). Throws EOutOfResources where the system
// gives none. The system's part.
class TSystemEvent {
public:
    TSystemEvent();
    ~TSystemEvent();
    TSystemEvent(const TSystemEvent&) = delete;
    TSystemEvent& operator=(const TSystemEvent&) = delete;

    void Raise();
    bool Raised() const;
    std::intptr_t Handle() const { return FHandle; }

private:
    std::intptr_t FHandle;
};

// What ended a WaitForEither: the first event, the second, or the time.
enum class TEventWait { First, Second, Timeout };

// Waits up to `milliseconds` for either event, the first preferred where both are raised. It
// may end early as a Timeout (an interrupted wait): a caller looks at its clock. Throws
// ELoadError where the system refuses the wait. The system's part.
TEventWait WaitForEither(const TSystemEvent& first, const TSystemEvent& second, int milliseconds);
