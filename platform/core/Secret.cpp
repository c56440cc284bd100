// SPDX-License-Identifier: MIT

#include "platform/core/Secret.h"

#include "platform/core/Exceptions.h"
#include "platform/core/SecretMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Holds secret bytes in a buffer from AllocateSecretMemory that grows on demand. Copies and
// SecretOfText add their bytes through Append, which has Reserve make room for them and the NUL;
// moves hand the buffer over instead. Buffers are given back through Release. A secret that never
// held anything has no buffer, so FData may be null.
TSecret::TSecret(std::string_view bytes) {
    Append(bytes);
}

TSecret::TSecret(const TSecret& other) {
    Append(other.View());
}

TSecret::TSecret(TSecret&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0)),
      FCapacity(std::exchange(other.FCapacity, 0)) {}

TSecret& TSecret::operator=(const TSecret& other) {
    // Without this check, assigning a secret to itself would wipe the bytes before copying them.
    if (this != &other) {
        Clear();
        Append(other.View());
    }
    return *this;
}

TSecret& TSecret::operator=(TSecret&& other) noexcept {
    if (this != &other) {
        Release();
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
        FCapacity = std::exchange(other.FCapacity, 0);
    }
    return *this;
}

TSecret::~TSecret() {
    Release();
}

TSecret TSecret::OfSize(std::size_t size) {
    TSecret secret;
    // One byte more than the size, for the closing NUL.
    secret.Reserve(size + 1);
    // The memory is the system's fresh pages, zeros already.
    secret.FSize = size;
    return secret;
}

// The bytes must not lie in this secret's own buffer, since Reserve may free it before they are
// copied.
void TSecret::Append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    Reserve(FSize + bytes.size() + 1);
    std::memcpy(FData + FSize, bytes.data(), bytes.size());
    FSize += bytes.size();
    FData[FSize] = '\0';
}

// Wipes the whole capacity, not just the bytes in use, and keeps the buffer for the next Append.
void TSecret::Clear() {
    if (FData != nullptr) {
        WipeMemory(FData, FCapacity);
    }
    FSize = 0;
}

// Grown into new memory, the old wiped as it goes: no part of a secret is left behind.
void TSecret::Reserve(std::size_t size) {
    if (size <= FCapacity) {
        return;
    }
    // At least doubling keeps repeated small appends from moving the data each time: from 16
    // bytes, a need of 17 gives 32 and a need of 40 gives 40.
    const std::size_t capacity = std::max<std::size_t>(size, 2 * FCapacity);
    auto* data = static_cast<char*>(AllocateSecretMemory(capacity));
    // Thrown before the old buffer is touched, so the secret keeps its contents.
    if (data == nullptr) {
        throw EOutOfResources(u"no memory for a secret");
    }
    // Saved because Release sets FSize to zero. The copy takes one byte more, the NUL.
    const std::size_t held = FSize;
    if (FData != nullptr) {
        std::memcpy(data, FData, held + 1);
    }
    Release();
    FData = data;
    FSize = held;
    FCapacity = capacity;
}

void TSecret::Release() {
    if (FData != nullptr) {
        FreeSecretMemory(FData, FCapacity);
    }
    FData = nullptr;
    FSize = 0;
    FCapacity = 0;
}

TSecret SecretOfText(std::u16string_view text) {
    TSecret secret;
    char bytes[4];
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t point = text[at];
        if (point >= 0xD800 && point < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] < 0xE000) {
            // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = U+1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (text[++at] - 0xDC00);
        } else if (point >= 0xD800 && point < 0xE000) {
            point = 0xFFFD;
        }
        // The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2
        // 82 AC.
        std::size_t length = 0;
        if (point < 0x80) {
            bytes[length++] = static_cast<char>(point);
        } else if (point < 0x800) {
            bytes[length++] = static_cast<char>(0xC0 | point >> 6);
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            bytes[length++] = static_cast<char>(0xE0 | point >> 12);
            bytes[length++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            bytes[length++] = static_cast<char>(0xF0 | point >> 18);
            bytes[length++] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        }
        secret.Append(std::string_view(bytes, length));
    }
    // The stack buffer still holds bytes of the last characters.
    WipeMemory(bytes, sizeof bytes);
    return secret;
}
