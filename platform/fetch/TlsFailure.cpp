// SPDX-License-Identifier: MIT

#include "platform/fetch/TlsFailure.h"

#include "platform/core/Exceptions.h"

namespace {

// The switch names every enumerator and has no default, so a compiler that warns of unhandled
// enumerators can point out a new one left without a text. The views refer to string literals and
// stay valid for the program's life.
std::string_view TextOf(TTlsFailure failure) {
    switch (failure) {
    case TTlsFailure::SetUp:
        return "could not set up TLS";
    case TTlsFailure::NoCaCertificate:
        return "could not set up TLS: no CA certificate in the test's PEM";
    case TTlsFailure::ServerName:
        return "could not set up TLS for the server's name";
    case TTlsFailure::HandshakeClosed:
        return "the server closed the connection during the TLS handshake";
    case TTlsFailure::Handshake:
        return "the TLS handshake failed";
    case TTlsFailure::NoCertificate:
        return "the server sent no certificate";
    case TTlsFailure::CertificateUncheckable:
        return "could not check the server's certificate";
    case TTlsFailure::CertificateRefused:
        return "the server's certificate is refused";
    case TTlsFailure::Encrypt:
        return "could not encrypt the request";
    case TTlsFailure::Decrypt:
        return "could not decrypt the answer";
    case TTlsFailure::RecordCut:
        return "the connection ended in the middle of a TLS record";
    case TTlsFailure::RecordTooLarge:
        return "the server sent a TLS record too large";
    }
    // Reached only by a value that is none of the enumerators.
    return "TLS failed";
}

} // namespace

// CertificateRefused with the reason "0x0000001F" gives "the server's certificate is refused
// (0x0000001F)"; an empty reason leaves the parentheses out.
void FailTls(TTlsFailure failure, std::string_view reason) {
    std::string text(TextOf(failure));
    if (!reason.empty()) {
        text.append(" (").append(reason).append(")");
    }
    FailLoad(text);
}

std::string HexText(std::uint32_t code) {
    constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    // Goes from the highest four bits to the lowest and keeps leading zeros, so 0x1F becomes
    // "0x0000001F".
    for (int shift = 28; shift >= 0; shift -= 4) {
        hex += Digits[(code >> shift) & 0xF];
    }
    return hex;
}
