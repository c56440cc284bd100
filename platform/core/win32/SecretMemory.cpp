// SPDX-License-Identifier: MIT
// system

#include "platform/core/SecretMemory.h"

#include <windows.h>

// Pages of their own per secret, registered with Windows Error Reporting as memory its dumps
// leave out (WerRegisterExcludedMemoryBlock, Windows 10 and later; looked up, since older
// systems and Wine lack it), and wiped with SecureZeroMemory, which the compiler keeps.

namespace {

using TRegister = HRESULT(WINAPI*)(const void*, DWORD);
using TUnregister = HRESULT(WINAPI*)(const void*);

struct TErrorReporting {
    TRegister Register = nullptr;
    TUnregister Unregister = nullptr;
};

const TErrorReporting& ErrorReporting() {
    static const TErrorReporting functions = [] {
        TErrorReporting found;
        if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
            found.Register = reinterpret_cast<TRegister>(reinterpret_cast<void (*)()>(
                GetProcAddress(kernel, "WerRegisterExcludedMemoryBlock")));
            found.Unregister = reinterpret_cast<TUnregister>(reinterpret_cast<void (*)()>(
                GetProcAddress(kernel, "WerUnregisterExcludedMemoryBlock")));
        }
        return found;
    }();
    return functions;
}

} // namespace

void* AllocateSecretMemory(std::size_t size) {
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory != nullptr && ErrorReporting().Register != nullptr) {
        ErrorReporting().Register(memory, static_cast<DWORD>(size));
    }
    return memory;
}

void FreeSecretMemory(void* memory, std::size_t size) {
    WipeMemory(memory, size);
    if (ErrorReporting().Unregister != nullptr) {
        ErrorReporting().Unregister(memory);
    }
    VirtualFree(memory, 0, MEM_RELEASE);
}

void WipeMemory(void* memory, std::size_t size) {
    SecureZeroMemory(memory, size);
}
