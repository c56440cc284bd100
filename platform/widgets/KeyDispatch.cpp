/*
 * Translates Qt key events into Windows virtual key codes and shift states, and plays the part of
 * the message queue for the character a key press brings. While a TPendingCharacter lives,
 * PeekMessageW on the same thread can see that character as a WM_CHAR and remove it. Removed then
 * tells the object's holder whether that happened, so it must be asked before the object is
 * destroyed.
 */
#include "platform/widgets/KeyDispatch.h"

#include "platform/widgets/MessageQueue.h"

#include <optional>

namespace {

struct TPendingCharMessage {
    char16_t Code = 0;
    bool Removed = false;
};

// One slot per thread: the end of any TPendingCharacter empties it, so two must not overlap on a
// thread.
thread_local std::optional<TPendingCharMessage> pendingCharMessage;

} // namespace

// Gives 0 for a key without a code here.
std::uint16_t VirtualKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<std::uint16_t>(key); // the same codes as ASCII upper case and digits
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // The function keys are consecutive in both numberings: F5 gives 0x70 + 4 = 0x74.
        return static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; the code is the same, and ShiftStateOf tells them
    // apart.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    default:
        return 0;
    }
}

TShiftState ShiftStateOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) {
        shift |= ssShift;
    }
    if (modifiers & Qt::AltModifier) {
        shift |= ssAlt;
    }
    if (modifiers & Qt::ControlModifier) {
        shift |= ssCtrl;
    }
    return shift;
}

// Keeps only the first UTF-16 unit of the text. A key without text, such as an arrow, sets
// nothing, and Removed stays false.
TPendingCharacter::TPendingCharacter(const QKeyEvent& event) {
    if (!event.text().isEmpty()) {
        pendingCharMessage = TPendingCharMessage{event.text().front().unicode(), false};
    }
}

TPendingCharacter::~TPendingCharacter() {
    pendingCharMessage.reset();
}

bool TPendingCharacter::Removed() const {
    return pendingCharMessage && pendingCharMessage->Removed;
}

BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    // As in Win32, two zero filters mean no filtering.
    const bool anyMessage = filterMin == 0 && filterMax == 0;
    const bool wantsChar = anyMessage || (filterMin <= WM_CHAR && WM_CHAR <= filterMax);
    if (!wantsChar || hWnd != 0 || !pendingCharMessage || pendingCharMessage->Removed) {
        return 0;
    }
    if (msg) {
        *msg = MSG{0, WM_CHAR, pendingCharMessage->Code, 0};
    }
    if (removeMsg & PM_REMOVE) {
        // Marked rather than cleared, so that Removed can still report it; the test above hides it
        // from later calls. Without PM_REMOVE the same character is found again.
        pendingCharMessage->Removed = true;
    }
    return 1;
}
