// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes that are a secret (the user's access key, a request that carries it): held in memory
// of their own (SecretMemory.h), out of the process's dumps, and wiped when the secret is
// destroyed, cleared, grown out of its memory or moved from. A copy is a secret too. Always
// followed by a NUL, for the system calls that take a C string.
class TSecret {
public:
    TSecret() = default;
    explicit TSecret(std::string_view bytes);
    TSecret(const TSecret& other);
    TSecret(TSecret&& other) noexcept;
    TSecret& operator=(const TSecret& other);
    TSecret& operator=(TSecret&& other) noexcept;
    ~TSecret();

    // A secret of `size` zero bytes, for a system call to write into (Bytes()).
    static TSecret OfSize(std::size_t size);

    void Append(std::string_view bytes);
    void Clear();
    char* Bytes() { return FData; }

    std::string_view View() const { return {FData != nullptr ? FData : "", FSize}; }
    const char* CString() const { return FData != nullptr ? FData : ""; }
    std::size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }

    friend bool operator==(const TSecret& secret, std::string_view bytes) {
        return secret.View() == bytes;
    }
    friend bool operator==(const TSecret& one, const TSecret& other) {
        return one.View() == other.View();
    }

private:
    void Reserve(std::size_t size);
    void Release();

    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0; // bytes of FData, its NUL among them
};

// The UTF-8 form of a secret text, written straight into the secret's own memory, as Utf8Of
// would give it (an unpaired surrogate as U+FFFD).
TSecret SecretOfText(std::u16string_view text);
