// SPDX-License-Identifier: MIT
// system

#include "tests/support/ReferenceText.h"

#include "platform/core/qt/QtText.h"

#include <QChar>
#include <QString>

// Lets QString and QChar supply the expected answers for UTF-8 conversion in both directions and
// for white space, one UTF-16 unit at a time.
std::optional<std::string> ReferenceUtf8Of(TStringView text) {
    return BytesOf(ToQString(TString(text)).toUtf8());
}

std::optional<TString> ReferenceTextOfUtf8(std::string_view bytes) {
    return TextOf(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<bool> ReferenceIsSpace(char16_t unit) {
    return QChar(unit).isSpace();
}
