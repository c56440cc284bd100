// SPDX-License-Identifier: MIT

#include "platform/fetch/TlsFailure.h"

#include "platform/core/Exceptions.h"

namespace {

// Turns a TLS failure into the one load error the user sees. FailTls takes the fixed text for the
// kind of failure from TextOf, adds the system's reason if the caller has one, and throws; HexText
// lets a caller write a bare status code as such a reason.
std::string_view TextOf(ETlsFailure failure) {
    switch (failure) {
    case ETlsFailure::SetUp:
        return "could not set up TLS";
    case ETlsFailure::NoCaCertificate:
        return "could not set up TLS: no CA certificate in the test's PEM";
    case ETlsFailure::ServerName:
        return "could not set up TLS for the server's name";
    case ETlsFailure::HandshakeClosed:
        return "the server closed the connection during the TLS handshake";
    case ETlsFailure::Handshake:
        return "the TLS handshake failed";
    case ETlsFailure::NoCertificate:
        return "the server sent no certificate";
    case ETlsFailure::CertificateUncheckable:
        return "could not check the server's certificate";
    case ETlsFailure::CertificateRefused:
        return "the server's certificate is refused";
    case ETlsFailure::Encrypt:
        return "could not encrypt the request";
    case ETlsFailure::Decrypt:
        return "could not decrypt the answer";
    case ETlsFailure::RecordCut:
        return "the connection ended in the middle of a TLS record";
    case ETlsFailure::RecordTooLarge:
        return "the server sent a TLS record too large";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "TLS failed";
}

} // namespace

void FailTls(ETlsFailure failure, std::string_view reason) {
    std::string text(TextOf(failure));
    // An empty reason leaves no bare "()" behind the text.
    if (!reason.empty()) {
        text.append(" (").append(reason).append(")");
    }
    // Must throw: FailTls is declared [[noreturn]], so coming back from here would be undefined.
    FailLoad(text);
}

std::string HexText(std::uint32_t code) {
    constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    // Four bits at a time from the top, leading zeros kept: 0x1A gives "0x0000001A".
    for (int shift = 28; shift >= 0; shift -= 4) {
        hex += Digits[(code >> shift) & 0xF];
    }
    return hex;
}
