// SPDX-License-Identifier: MIT
// system

// Winsock, Schannel and crypt32 load with the first fetch, not when the program starts: the window
// needs none of them, and they bring a dozen more DLLs with them (Kerberos, DNS, IP helper). The
// fetch calls their functions as the headers declare them; the linker takes each function's import
// slot (__imp_…) from here instead of from an import library. A slot first holds a stub that loads
// the DLL from the system folder, puts the function itself in the slot and calls it, so that every
// later call goes straight to the function. Functions the headers declare without dllimport are
// defined here and call through a slot of their own.

#include "platform/core/Exceptions.h"
#include "platform/fetch/win32/Schannel.h"

namespace {

constexpr wchar_t Winsock[] = L"ws2_32.dll";
constexpr wchar_t Schannel[] = L"secur32.dll";
constexpr wchar_t Crypto[] = L"crypt32.dll";

using TAnyFunction = void (*)(); // what any function pointer converts to and back without a warning

// Throws EXmlLoadError where the system lacks the DLL or the function, which fails the fetch.
TAnyFunction Resolve(const wchar_t* dll, const char* name) {
    // Only the system folder: a DLL of the same name beside the program is never loaded.
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const FARPROC function = module ? GetProcAddress(module, name) : nullptr;
    if (function == nullptr) {
        throw EXmlLoadError(u"the system's network functions are not available");
    }
    return reinterpret_cast<TAnyFunction>(function);
}

template <typename TFunction> struct TLazyImport;

template <typename TResult, typename... TArguments>
struct TLazyImport<TResult(WINAPI*)(TArguments...)> {
    using TFunction = TResult(WINAPI*)(TArguments...);

    template <TFunction* Slot, const wchar_t* Dll, const char* Name>
    static TResult WINAPI First(TArguments... arguments) {
        const auto function = reinterpret_cast<TFunction>(Resolve(Dll, Name));
        // Two threads may both get here; both store the same function.
        __atomic_store_n(Slot, function, __ATOMIC_RELEASE);
        return function(arguments...);
    }
};

} // namespace

#if defined(__i386__)
// i686 names a slot after the decorated function: __imp__connect@12, 12 the bytes of arguments.
#define QUORBEL_IMPORT_SLOT(function, argumentBytes) "__imp__" #function "@" #argumentBytes
#else
#define QUORBEL_IMPORT_SLOT(function, argumentBytes) "__imp_" #function
#endif

#define QUORBEL_LAZY_IMPORT(dll, function, argumentBytes)                                          \
    namespace {                                                                                    \
    constexpr char Name##function[] = #function;                                                   \
    }                                                                                              \
    extern "C" decltype(&::function) Slot##function __asm__(                                       \
        QUORBEL_IMPORT_SLOT(function, argumentBytes));                                             \
    decltype(&::function) Slot##function =                                                         \
        &TLazyImport<decltype(&::function)>::First<&Slot##function, dll, Name##function>;

QUORBEL_LAZY_IMPORT(Winsock, WSAStartup, 8)
QUORBEL_LAZY_IMPORT(Winsock, WSACleanup, 0)
QUORBEL_LAZY_IMPORT(Winsock, WSAGetLastError, 0)
QUORBEL_LAZY_IMPORT(Winsock, WSACreateEvent, 0)
QUORBEL_LAZY_IMPORT(Winsock, WSACloseEvent, 4)
QUORBEL_LAZY_IMPORT(Winsock, WSAEventSelect, 12)
QUORBEL_LAZY_IMPORT(Winsock, WSAEnumNetworkEvents, 12)
QUORBEL_LAZY_IMPORT(Winsock, WSAWaitForMultipleEvents, 20)
QUORBEL_LAZY_IMPORT(Winsock, GetAddrInfoW, 16)
QUORBEL_LAZY_IMPORT(Winsock, FreeAddrInfoW, 4)
QUORBEL_LAZY_IMPORT(Winsock, socket, 12)
QUORBEL_LAZY_IMPORT(Winsock, setsockopt, 20)
QUORBEL_LAZY_IMPORT(Winsock, connect, 12)
QUORBEL_LAZY_IMPORT(Winsock, send, 16)
QUORBEL_LAZY_IMPORT(Winsock, recv, 16)
QUORBEL_LAZY_IMPORT(Winsock, closesocket, 4)

QUORBEL_LAZY_IMPORT(Schannel, AcquireCredentialsHandleW, 36)
QUORBEL_LAZY_IMPORT(Schannel, FreeCredentialsHandle, 4)
QUORBEL_LAZY_IMPORT(Schannel, InitializeSecurityContextW, 48)
QUORBEL_LAZY_IMPORT(Schannel, DeleteSecurityContext, 4)
QUORBEL_LAZY_IMPORT(Schannel, QueryContextAttributesW, 12)
QUORBEL_LAZY_IMPORT(Schannel, ApplyControlToken, 8)

QUORBEL_LAZY_IMPORT(Crypto, CertOpenStore, 20)
QUORBEL_LAZY_IMPORT(Crypto, CertOpenSystemStoreW, 8)
QUORBEL_LAZY_IMPORT(Crypto, CertCloseStore, 8)
QUORBEL_LAZY_IMPORT(Crypto, CertDuplicateStore, 4)
QUORBEL_LAZY_IMPORT(Crypto, CertAddStoreToCollection, 16)
QUORBEL_LAZY_IMPORT(Crypto, CertAddEncodedCertificateToStore, 24)
QUORBEL_LAZY_IMPORT(Crypto, CertFreeCertificateContext, 4)
QUORBEL_LAZY_IMPORT(Crypto, CertGetCertificateChain, 32)
QUORBEL_LAZY_IMPORT(Crypto, CertFreeCertificateChain, 4)
QUORBEL_LAZY_IMPORT(Crypto, CertVerifyCertificateChainPolicy, 16)
QUORBEL_LAZY_IMPORT(Crypto, CryptStringToBinaryA, 28)

// Declared without dllimport: called through a thunk, which is this definition.
#define QUORBEL_LAZY_FUNCTION(dll, function, parameters, arguments)                                \
    extern "C" SECURITY_STATUS WINAPI function parameters {                                        \
        static const auto resolved =                                                               \
            reinterpret_cast<decltype(&::function)>(Resolve(dll, #function));                      \
        return resolved arguments;                                                                 \
    }

QUORBEL_LAZY_FUNCTION(Schannel, EncryptMessage,
                      (PCtxtHandle context, ULONG quality, PSecBufferDesc message, ULONG sequence),
                      (context, quality, message, sequence))
QUORBEL_LAZY_FUNCTION(Schannel, DecryptMessage,
                      (PCtxtHandle context, PSecBufferDesc message, ULONG sequence, PULONG quality),
                      (context, message, sequence, quality))
QUORBEL_LAZY_FUNCTION(Schannel, FreeContextBuffer, (PVOID buffer), (buffer))
