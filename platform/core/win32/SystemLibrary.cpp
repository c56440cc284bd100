// SPDX-License-Identifier: MIT
// system

#include "platform/core/win32/SystemLibrary.h"

// Looks up a system DLL's export and never frees the module, so the pointer stays valid.
FARPROC LoadSystemFunction(const wchar_t* dll, const char* name) {
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? GetProcAddress(module, name) : nullptr;
}
