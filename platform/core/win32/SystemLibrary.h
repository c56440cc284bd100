// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/core/WindowsApi.h"

// A function of one of Windows' own DLLs, loaded from the system folder alone, so that a DLL of
// the same name beside the program is never loaded; null where the system lacks either.
FARPROC LoadSystemFunction(const wchar_t* dll, const char* name);

// The same, as the function's own pointer type (decltype(&F)).
template <typename TFunction> TFunction LoadSystemFunction(const wchar_t* dll, const char* name) {
    // Through void (*)(), the generic function pointer type, which casts to any other.
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(LoadSystemFunction(dll, name)));
}

// Import slots that load their DLL on the first call. The code calls a function as its header
// declares it, through the slot the linker names after it (__imp_…); defining that slot here in
// place of an import library's leaves the DLL out of the import directory. The slot first holds
// a stub that loads the function, stores it in the slot for every later call and calls it; where
// the system lacks it, `TMissing<decltype(&F)>::Call` answers in its place.
//
// This replaces mingw-w64's delay-load import libraries: dlltool makes i686 ones whose slots no
// loader ever fills, and newer binutils make .idata, where their table lives, read-only.
template <typename TFunction, template <typename> class TMissing> struct TLazyImport;

template <typename TResult, typename... TArguments, template <typename> class TMissing>
struct TLazyImport<TResult(WINAPI*)(TArguments...), TMissing> {
    using TFunction = TResult(WINAPI*)(TArguments...);

    template <TFunction* Slot, const wchar_t* Dll, const char* Name>
    static TResult WINAPI First(TArguments... arguments) {
        auto function = reinterpret_cast<TFunction>(
            reinterpret_cast<void (*)()>(LoadSystemFunction(Dll, Name)));
        if (function == nullptr) {
            function = &TMissing<TFunction>::Call;
        }
        // Two threads may both get here; both store the same function.
        __atomic_store_n(Slot, function, __ATOMIC_RELEASE);
        return function(arguments...);
    }
};

#if defined(__i386__)
// i686 names a slot after the decorated function: __imp__connect@12, 12 the bytes of arguments.
#define QUORBEL_IMPORT_SLOT(function, argumentBytes) "__imp__" #function "@" #argumentBytes
#else
#define QUORBEL_IMPORT_SLOT(function, argumentBytes) "__imp_" #function
#endif

// QUORBEL_LAZY_IMPORT(DLL, FUNCTION, ARGUMENT_BYTES, MISSING): the slot of FUNCTION, a function
// the headers declare dllimport, in DLL (a constant wide string); ARGUMENT_BYTES its stdcall
// decoration on i686.
#define QUORBEL_LAZY_IMPORT(dll, function, argumentBytes, missing)                                 \
    namespace {                                                                                    \
    constexpr char Name##function[] = #function;                                                   \
    }                                                                                              \
    extern "C" decltype(&::function) Slot##function __asm__(                                       \
        QUORBEL_IMPORT_SLOT(function, argumentBytes));                                             \
    decltype(&::function) Slot##function =                                                         \
        &TLazyImport<decltype(&::function), missing>::First<&Slot##function, dll, Name##function>;
