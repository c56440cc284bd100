// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/qt/KeyDispatch.h"

#include "platform/widgets/MessageQueue.h"

#include <QGuiApplication>

#include <iterator>
#include <optional>

namespace {

// Translates Qt key presses into Windows key codes and shift flags, and lets a key handler take
// back the typed character through PeekMessageW. TKeyDownWidget first builds a TPendingCharacter,
// which fills a slot of the thread, then calls the handler with the code from VirtualKeyCode. A
// PeekMessageW call made there with PM_REMOVE marks the slot, and the widget asks Removed() before
// the TPendingCharacter goes and empties it.
struct TPendingCharMessage {
    char16_t Code = 0;
    bool Removed = false;
};

// Holds a value only while a TPendingCharacter lives whose press had text.
thread_local std::optional<TPendingCharMessage> pendingCharMessage;

} // namespace

namespace {

constexpr std::uint16_t VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                        VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                        VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
                        VK_OEM_102 = 0xE2;
// Windows' code for a key its layout table leaves without one.
constexpr std::uint16_t VK_NONE = 0xFF;

// Keys that type no character, and the keypad, by Qt key.
std::uint16_t FunctionKeyCode(int key, bool keypad) {
    // F1 gives 0x70 and F24 gives 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    }
    // Must come before the other lookups: by its character alone, keypad * would end up as '8' and
    // keypad 5 as '5' instead of 0x65.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            return static_cast<std::uint16_t>(0x60 + (key - Qt::Key_0));
        }
        switch (key) {
        case Qt::Key_Asterisk:
            return 0x6A;
        case Qt::Key_Plus:
            return 0x6B;
        case Qt::Key_Minus:
            return 0x6D;
        case Qt::Key_Period:
        // The decimal key types a comma on some layouts and keeps the same code.
        case Qt::Key_Comma:
            return 0x6E;
        case Qt::Key_Slash:
            return 0x6F;
        default:
            break; // with Num Lock off the keypad moves the cursor, as below
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, though it is the same key.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Clear:
        return 0x0C;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return 18;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_CapsLock:
        return 0x14;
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
    case Qt::Key_Print:
        return 0x2C;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return 0x5B;
    case Qt::Key_Super_R:
        return 0x5C;
    case Qt::Key_Menu:
        return 0x5D;
    case Qt::Key_NumLock:
        return 0x90;
    case Qt::Key_ScrollLock:
        return 0x91;
    // Zero sends VirtualKeyCode on to its next lookup.
    default:
        return 0;
    }
}

// The main block of a PC keyboard by evdev code, with the code Windows gives each key on a US
// layout. Windows names letter and digit keys by that layout whatever layout is active.
struct TKeyPositions {
    // Indexed by evdev code; an entry left at 0 means the key has no code here.
    std::uint8_t Codes[128] = {};

    constexpr TKeyPositions() {
        Row(2, "1234567890");
        Row(16, "QWERTYUIOP");
        Row(30, "ASDFGHJKL");
        Row(44, "ZXCVBNM");
        Codes[12] = VK_OEM_MINUS;
        Codes[13] = VK_OEM_PLUS;
        Codes[26] = VK_OEM_4;
        Codes[27] = VK_OEM_6;
        Codes[39] = VK_OEM_1;
        Codes[40] = VK_OEM_7;
        Codes[41] = VK_OEM_3;
        Codes[43] = VK_OEM_5;
        Codes[51] = VK_OEM_COMMA;
        Codes[52] = VK_OEM_PERIOD;
        Codes[53] = VK_OEM_2;
        Codes[86] = VK_OEM_102;
    }

private:
    // Fills consecutive entries with the ASCII codes of the keys: the row from 30 ends with L at
    // 38, so 39 is the next key to its right.
    constexpr void Row(int first, const char* keys) {
        for (int i = 0; keys[i] != 0; ++i) {
            Codes[first + i] = static_cast<std::uint8_t>(keys[i]);
        }
    }
};

constexpr TKeyPositions keyPositions;

// The key under the finger, where the platform tells it: X and Wayland give XKB keycodes,
// which are evdev codes plus 8. Synthetic events carry none.
std::uint16_t PositionKeyCode(const QKeyEvent& event) {
    const quint32 keycode = event.nativeScanCode();
    // Accepts keycodes 8 to 135, which become indexes 0 to 127.
    if (keycode < 8 || keycode - 8 >= std::size(keyPositions.Codes)) {
        return 0;
    }
    // Looked up once, as the platform does not change while the application runs. Elsewhere scan
    // codes are numbered differently, so 0 leaves the key to UsLayoutKeyCode.
    static const bool xkbKeycodes = QGuiApplication::platformName() == u"xcb" ||
                                    QGuiApplication::platformName().startsWith(u"wayland");
    return xkbKeycodes ? keyPositions.Codes[keycode - 8] : 0;
}

// The key a character is typed with on a US layout, for events that carry no position.
std::uint16_t UsLayoutKeyCode(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<std::uint16_t>(key); // the same codes as ASCII upper case and digits
    }
    // A shifted character gives the key it shares: both ; and : give VK_OEM_1. Shift itself is
    // reported by ShiftStateOf.
    switch (key) {
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return VK_OEM_MINUS;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return VK_OEM_PLUS;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return VK_OEM_4;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return VK_OEM_6;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return VK_OEM_1;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return VK_OEM_7;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return VK_OEM_3;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return VK_OEM_5;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return VK_OEM_COMMA;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return VK_OEM_2;
    default:
        return 0;
    }
}

} // namespace

// Tries the key's meaning, then its position, then its character. On a French layout the key right
// of Tab types A, but its keycode 24 is evdev 16, so the result is 'Q'.
std::uint16_t VirtualKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    if (const std::uint16_t code =
            FunctionKeyCode(key, event.modifiers().testFlag(Qt::KeypadModifier))) {
        return code;
    }
    if (const std::uint16_t code = PositionKeyCode(event)) {
        return code;
    }
    if (const std::uint16_t code = UsLayoutKeyCode(key)) {
        return code;
    }
    // Zero would look to TKeyDownWidget like a key its handler had swallowed, and the widget would
    // never get it.
    return VK_NONE;
}

// Combines the flags, so Ctrl+Shift gives ssCtrl and ssShift together; other modifiers, such as
// Meta, are left out.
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

// Pends only the first UTF-16 unit of the text; a press without text, such as an arrow key, pends
// nothing.
TPendingCharacter::TPendingCharacter(const QKeyEvent& event) {
    if (!event.text().isEmpty()) {
        pendingCharMessage = TPendingCharMessage{event.text().front().unicode(), false};
    }
}

// Once the press is over, PeekMessageW finds no character.
TPendingCharacter::~TPendingCharacter() {
    pendingCharMessage.reset();
}

// False also when the press had no character to remove.
bool TPendingCharacter::Removed() const {
    return pendingCharMessage && pendingCharMessage->Removed;
}

// Knows a single message, the pending character. Asked twice for WM_CHAR with PM_REMOVE during one
// press, it returns 1, then 0; without PM_REMOVE the character stays and is found again.
BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    // Two zero filters mean no filtering, as on Windows.
    const bool anyMessage = filterMin == 0 && filterMax == 0;
    const bool wantsChar = anyMessage || (filterMin <= WM_CHAR && WM_CHAR <= filterMax);
    // The character belongs to no window, so a call naming one finds nothing.
    if (!wantsChar || hWnd != 0 || !pendingCharMessage || pendingCharMessage->Removed) {
        return 0;
    }
    // A caller that only wants the character gone may pass null.
    if (msg) {
        *msg = MSG{0, WM_CHAR, pendingCharMessage->Code, 0};
    }
    if (removeMsg & PM_REMOVE) {
        // Marked rather than cleared, because Removed() reads the mark after the handler returns;
        // with an empty slot the widget would still type the character.
        pendingCharMessage->Removed = true;
    }
    return 1;
}
