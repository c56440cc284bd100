// SPDX-License-Identifier: MIT
#pragma once

// The failures of TLS as both systems tell them: one text for each, the system's own reason
// (OpenSSL's text, Schannel's or crypt32's status in hex) in parentheses after it.

#include <cstdint>
#include <string>
#include <string_view>

enum class TTlsFailure {
    SetUp,           // the library or the context refused
    NoCaCertificate, // the target's extra CA text holds none
    ServerName,      // the host cannot be checked or sent
    HandshakeClosed, // the connection ended before the handshake did
    Handshake,
    NoCertificate,
    CertificateUncheckable, // the check itself could not be made
    CertificateRefused,
    Encrypt,
    Decrypt,
    RecordCut, // the connection ended inside a record
    RecordTooLarge,
};

// Throws ELoadError with the failure's text and, where there is one, the system's reason.
[[noreturn]] void FailTls(TTlsFailure failure, std::string_view reason = {});

// "0x" and eight upper-case hex digits: how a system's status code is shown in a reason.
std::string HexText(std::uint32_t code);
