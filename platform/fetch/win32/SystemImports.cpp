// SPDX-License-Identifier: MIT
// system

// Winsock, Schannel and crypt32 load with the first fetch, not when the program starts: the window
// needs none of them, and they bring a dozen more DLLs with them (Kerberos, DNS, IP helper). Their
// import slots are defined here and fill themselves on the first call (SystemLibrary.h).
// Functions the headers declare without dllimport are defined here and call through a slot of
// their own.

#include "platform/core/Exceptions.h"
#include "platform/core/win32/SystemLibrary.h"
#include "platform/fetch/win32/Schannel.h"

namespace {

constexpr wchar_t Winsock[] = L"ws2_32.dll";
constexpr wchar_t Schannel[] = L"secur32.dll";
constexpr wchar_t Crypto[] = L"crypt32.dll";

[[noreturn]] void ThrowUnavailable() {
    throw ELoadError(u"the system's network functions are not available");
}

// Where the system lacks a DLL or a function, its call fails the fetch; every call is on the
// network thread, within the fetch's own guard.
template <typename TFunction> struct TNetworkUnavailable;

template <typename TResult, typename... TArguments>
struct TNetworkUnavailable<TResult(WINAPI*)(TArguments...)> {
    static TResult WINAPI Call(TArguments...) { ThrowUnavailable(); }
};

} // namespace

#define QUORBEL_NETWORK_IMPORT(dll, function, argumentBytes)                                       \
    QUORBEL_LAZY_IMPORT(dll, function, argumentBytes, TNetworkUnavailable)

QUORBEL_NETWORK_IMPORT(Winsock, WSAStartup, 8)
QUORBEL_NETWORK_IMPORT(Winsock, WSACleanup, 0)
QUORBEL_NETWORK_IMPORT(Winsock, WSAGetLastError, 0)
QUORBEL_NETWORK_IMPORT(Winsock, WSACreateEvent, 0)
QUORBEL_NETWORK_IMPORT(Winsock, WSACloseEvent, 4)
QUORBEL_NETWORK_IMPORT(Winsock, WSAEventSelect, 12)
QUORBEL_NETWORK_IMPORT(Winsock, WSAEnumNetworkEvents, 12)
QUORBEL_NETWORK_IMPORT(Winsock, WSAWaitForMultipleEvents, 20)
QUORBEL_NETWORK_IMPORT(Winsock, GetAddrInfoW, 16)
QUORBEL_NETWORK_IMPORT(Winsock, FreeAddrInfoW, 4)
QUORBEL_NETWORK_IMPORT(Winsock, socket, 12)
QUORBEL_NETWORK_IMPORT(Winsock, setsockopt, 20)
QUORBEL_NETWORK_IMPORT(Winsock, connect, 12)
QUORBEL_NETWORK_IMPORT(Winsock, send, 16)
QUORBEL_NETWORK_IMPORT(Winsock, recv, 16)
QUORBEL_NETWORK_IMPORT(Winsock, closesocket, 4)

QUORBEL_NETWORK_IMPORT(Schannel, AcquireCredentialsHandleW, 36)
QUORBEL_NETWORK_IMPORT(Schannel, FreeCredentialsHandle, 4)
QUORBEL_NETWORK_IMPORT(Schannel, InitializeSecurityContextW, 48)
QUORBEL_NETWORK_IMPORT(Schannel, DeleteSecurityContext, 4)
QUORBEL_NETWORK_IMPORT(Schannel, QueryContextAttributesW, 12)
QUORBEL_NETWORK_IMPORT(Schannel, ApplyControlToken, 8)

QUORBEL_NETWORK_IMPORT(Crypto, CertOpenStore, 20)
QUORBEL_NETWORK_IMPORT(Crypto, CertOpenSystemStoreW, 8)
QUORBEL_NETWORK_IMPORT(Crypto, CertCloseStore, 8)
QUORBEL_NETWORK_IMPORT(Crypto, CertDuplicateStore, 4)
QUORBEL_NETWORK_IMPORT(Crypto, CertEnumCertificatesInStore, 8)
QUORBEL_NETWORK_IMPORT(Crypto, CertAddStoreToCollection, 16)
QUORBEL_NETWORK_IMPORT(Crypto, CertAddEncodedCertificateToStore, 24)
QUORBEL_NETWORK_IMPORT(Crypto, CertFreeCertificateContext, 4)
QUORBEL_NETWORK_IMPORT(Crypto, CertGetCertificateChain, 32)
QUORBEL_NETWORK_IMPORT(Crypto, CertFreeCertificateChain, 4)
QUORBEL_NETWORK_IMPORT(Crypto, CertVerifyCertificateChainPolicy, 16)
QUORBEL_NETWORK_IMPORT(Crypto, CertFindExtension, 12)
QUORBEL_NETWORK_IMPORT(Crypto, CryptDecodeObjectEx, 32)
QUORBEL_NETWORK_IMPORT(Crypto, CryptStringToBinaryA, 28)

namespace {

template <typename TFunction> TFunction Resolved(const wchar_t* dll, const char* name) {
    const auto function = LoadSystemFunction<TFunction>(dll, name);
    if (function == nullptr) {
        ThrowUnavailable();
    }
    return function;
}

} // namespace

// Declared without dllimport: called through a thunk, which is this definition.
#define QUORBEL_LAZY_FUNCTION(dll, function, parameters, arguments)                                \
    extern "C" SECURITY_STATUS WINAPI function parameters {                                        \
        static const auto resolved = Resolved<decltype(&::function)>(dll, #function);              \
        return resolved arguments;                                                                 \
    }

QUORBEL_LAZY_FUNCTION(Schannel, EncryptMessage,
                      (PCtxtHandle context, ULONG quality, PSecBufferDesc message, ULONG sequence),
                      (context, quality, message, sequence))
QUORBEL_LAZY_FUNCTION(Schannel, DecryptMessage,
                      (PCtxtHandle context, PSecBufferDesc message, ULONG sequence, PULONG quality),
                      (context, message, sequence, quality))
QUORBEL_LAZY_FUNCTION(Schannel, FreeContextBuffer, (PVOID buffer), (buffer))
