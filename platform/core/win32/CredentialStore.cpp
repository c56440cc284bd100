// SPDX-License-Identifier: MIT
// system

#include "platform/core/CredentialStore.h"

#include "platform/core/win32/WideText.h"

// <wincred.h> needs the types of <windows.h> before it.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <memory>

namespace {

struct TCredentialFree {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

// A user without a profile to keep credentials in (a service's logon session) has no store.
TStoreAnswer AnswerOfError(DWORD error) {
    return error == ERROR_NO_SUCH_LOGON_SESSION ? TStoreAnswer::NoStore : TStoreAnswer::Failed;
}

} // namespace

TStoredSecret ReadCredential(const TCredential& credential) {
    CREDENTIALW* found = nullptr;
    if (!CredReadW(WideOf(credential.Name), CRED_TYPE_GENERIC, 0, &found)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND) {
            return {TStoreAnswer::Done, std::nullopt};
        }
        return {AnswerOfError(error), std::nullopt};
    }
    const std::unique_ptr<CREDENTIALW, TCredentialFree> owned(found);
    TSecret secret(std::string_view(reinterpret_cast<const char*>(found->CredentialBlob),
                                    found->CredentialBlobSize));
    SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    return {TStoreAnswer::Done, std::move(secret)};
}

TStoreAnswer WriteCredential(const TCredential& credential, const TSecret& secret) {
    CREDENTIALW written{};
    written.Type = CRED_TYPE_GENERIC;
    written.TargetName = const_cast<wchar_t*>(WideOf(credential.Name));
    written.Comment = const_cast<wchar_t*>(WideOf(credential.Label));
    written.CredentialBlobSize = static_cast<DWORD>(secret.Size());
    written.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(secret.CString()));
    // The user's own, on this machine: a roaming profile does not carry it to others.
    written.Persist = CRED_PERSIST_LOCAL_MACHINE;
    written.UserName = const_cast<wchar_t*>(L"Quorbel");
    if (!CredWriteW(&written, 0)) {
        return AnswerOfError(GetLastError());
    }
    return TStoreAnswer::Done;
}

TStoreAnswer DeleteCredential(const TCredential& credential) {
    if (!CredDeleteW(WideOf(credential.Name), CRED_TYPE_GENERIC, 0)) {
        const DWORD error = GetLastError();
        return error == ERROR_NOT_FOUND ? TStoreAnswer::Done : AnswerOfError(error);
    }
    return TStoreAnswer::Done;
}
