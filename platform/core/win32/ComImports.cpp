// SPDX-License-Identifier: MIT
// system

// ole32 loads with the first COM call, a lookup's apartment or a screen reader's annotations, not
// with the window: it brings the RPC runtime and a few more DLLs with it, and the window shows
// without any of them.

#include "platform/core/win32/SystemLibrary.h"

#include <type_traits>

namespace {

constexpr wchar_t Ole32[] = L"ole32.dll";

// Never a throw: the annotations' call comes from a window procedure, through which no exception
// may unwind. A refused apartment or object is what both callers already handle.
template <typename TFunction> struct TComUnavailable;

template <typename TResult, typename... TArguments>
struct TComUnavailable<TResult(WINAPI*)(TArguments...)> {
    static TResult WINAPI Call(TArguments...) {
        if constexpr (!std::is_void_v<TResult>) {
            return E_NOTIMPL;
        }
    }
};

} // namespace

QUORBEL_LAZY_IMPORT(Ole32, CoInitialize, 4, TComUnavailable)
QUORBEL_LAZY_IMPORT(Ole32, CoUninitialize, 0, TComUnavailable)
QUORBEL_LAZY_IMPORT(Ole32, CoCreateInstance, 20, TComUnavailable)
