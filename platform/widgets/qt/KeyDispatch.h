// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/core/Component.h"

#include <QKeyEvent>

#include <cstdint>

// The Windows virtual-key code of a key press, never 0: a key Windows has no code for gets 0xFF.
// Return and keypad Enter are both 13.
std::uint16_t VirtualKeyCode(const QKeyEvent& event);
TShiftState ShiftStateOf(const QKeyEvent& event);

// For the duration of one key press: pends the character it types as the thread's WM_CHAR,
// and tells afterwards whether a handler removed it.
class TPendingCharacter {
public:
    explicit TPendingCharacter(const QKeyEvent& event);
    ~TPendingCharacter();
    TPendingCharacter(const TPendingCharacter&) = delete;
    TPendingCharacter& operator=(const TPendingCharacter&) = delete;

    bool Removed() const;
};

// Key handling shared by the widgets behind controls and forms: OnKeyDown sees the key first;
// only a key it sets to 0 goes no further; otherwise the widget handles it, without its character
// when the handler removed that. The event is then accepted, so that a control's keys never
// travel on to the window that holds it.
template <class Widget> class TKeyDownWidget : public Widget {
public:
    TKeyDownWidget(TObject& sender, const TKeyEvent& onKeyDown)
        : FSender(sender), FOnKeyDown(onKeyDown) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        TPendingCharacter character(*event);
        std::uint16_t key = VirtualKeyCode(*event);
        if (FOnKeyDown) {
            RunGuarded([&] { FOnKeyDown(&FSender, key, ShiftStateOf(*event)); });
        }
        if (key != 0) {
            if (character.Removed()) {
                QKeyEvent withoutCharacter(event->type(), event->key(), event->modifiers(),
                                           event->nativeScanCode(), event->nativeVirtualKey(),
                                           event->nativeModifiers(), QString(),
                                           event->isAutoRepeat(), event->count());
                HandleKey(&withoutCharacter);
            } else {
                HandleKey(event);
            }
        }
        event->accept();
    }

    // The widget's own handling of a key; controls may add to it.
    virtual void HandleKey(QKeyEvent* event) { Widget::keyPressEvent(event); }

private:
    TObject& FSender;
    const TKeyEvent& FOnKeyDown;
};
