// SPDX-License-Identifier: MIT
// system
#pragma once

// The program's text and bytes where they meet Qt's. Both texts are UTF-16, so a conversion is a
// copy of the code units, lone surrogates and all.

#include "platform/core/Text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

inline QString ToQString(TStringView text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

inline TString TextOf(QStringView text) {
    return TString(text.utf16(), static_cast<std::size_t>(text.size()));
}

inline QByteArray ToQByteArray(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string BytesOf(QByteArrayView bytes) {
    return std::string(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// The same bytes, not copied: valid while they are.
inline std::string_view ViewOf(QByteArrayView bytes) {
    return std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()));
}
