// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Clipboard.h"

#include "platform/core/qt/QtText.h"

#include <QClipboard>
#include <QGuiApplication>

// Puts text on the system clipboard, not the mouse selection, returning false when Qt hands out no
// clipboard object.
bool SetClipboardText(const TString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return false;
    }
    clipboard->setText(ToQString(text), QClipboard::Clipboard);
    return true;
}
