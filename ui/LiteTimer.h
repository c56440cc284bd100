// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"
#include "platform/core/HiddenWindow.h"

#include <cstdint>

// Calls OnTimer at a fixed interval on the thread that created it, through the timer messages of
// a hidden window of its own. It runs while Enabled is true, Interval is not 0 and a handler is
// assigned.
class TLiteTimer : public TComponent {
public:
    explicit TLiteTimer(TComponent* AOwner);
    ~TLiteTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    std::uint32_t Interval() const { return FInterval; }
    void SetInterval(std::uint32_t Value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent Value);

    // "Enabled" (bool), "Interval" (an integer in 0..4294967295) and "OnTimer" (TNotifyEvent).
    void SetPublishedProperty(const TString& name, const TPropertyValue& value) override;

protected:
    virtual void DoTimer();

private:
    void RearmTimer();
    void HiddenWindowProc(TMessage& Message);

    std::uint32_t FInterval;
    HWND FWindowHandle;
    TNotifyEvent FOnTimer;
    bool FEnabled;
};
