// SPDX-License-Identifier: MIT

#include "ui/LiteTimer.h"

#include "platform/core/Exceptions.h"

#include <limits>

namespace {

constexpr UINT_PTR TimerId = 1;

} // namespace

TLiteTimer::TLiteTimer(TComponent* AOwner)
    : TComponent(AOwner), FInterval(1000), FWindowHandle(0), FEnabled(true) {
    // No timer yet: there is no handler to call.
    FWindowHandle = AllocateHWnd([this](TMessage& Message) { HiddenWindowProc(Message); });
}

TLiteTimer::~TLiteTimer() {
    // With FEnabled false the re-arm only kills the timer, so no tick can reach a half-destroyed
    // component while its window is released.
    FEnabled = false;
    if (FWindowHandle != 0) {
        RearmTimer();
        DeallocateHWnd(FWindowHandle);
        FWindowHandle = 0;
    }
}

void TLiteTimer::SetEnabled(bool Value) {
    if (Value != FEnabled) {
        FEnabled = Value;
        RearmTimer();
    }
}

void TLiteTimer::SetInterval(std::uint32_t Value) {
    if (Value != FInterval) {
        FInterval = Value;
        RearmTimer();
    }
}

void TLiteTimer::SetOnTimer(TNotifyEvent Value) {
    // Handlers cannot be compared, so every assignment counts as a change and restarts the timer.
    FOnTimer = std::move(Value);
    RearmTimer();
}

void TLiteTimer::SetPublishedProperty(const TString& name, const TPropertyValue& value) {
    if (name == u"Enabled") {
        SetEnabled(PropertyValueAs<bool>(name, value));
    } else if (name == u"Interval") {
        SetInterval(static_cast<std::uint32_t>(
            IntegerPropertyIn(name, value, 0, std::numeric_limits<std::uint32_t>::max())));
    } else if (name == u"OnTimer") {
        SetOnTimer(PropertyValueAs<TNotifyEvent>(name, value));
    } else {
        TComponent::SetPublishedProperty(name, value);
    }
}

void TLiteTimer::DoTimer() {
    if (FOnTimer) {
        FOnTimer(this);
    }
}

void TLiteTimer::RearmTimer() {
    KillTimer(FWindowHandle, TimerId);
    if (FInterval != 0 && FEnabled && FOnTimer) {
        if (SetTimer(FWindowHandle, TimerId, FInterval, nullptr) == 0) {
            throw EOutOfResources(u"Not enough timers available");
        }
    }
}

void TLiteTimer::HiddenWindowProc(TMessage& Message) {
    if (Message.Msg == WM_TIMER) {
        // Nothing may escape into the event loop; a failing handler is simply called again on the
        // next tick.
        try {
            DoTimer();
        } catch (...) {
        }
    } else {
        Message.Result = DefWindowProcW(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
    }
}
