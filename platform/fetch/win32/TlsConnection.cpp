// SPDX-License-Identifier: MIT

#include "platform/fetch/win32/TlsConnection.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/win32/CertificateCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Confidentiality, integrity and stream framing; ISC_REQ_MANUAL_CRED_VALIDATION with the
// credentials' flag of the same name makes the certificate check ours (CheckServerCertificate),
// made on every connection.
constexpr DWORD ContextRequirements = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                      ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                      ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                      ISC_REQ_MANUAL_CRED_VALIDATION;

// A TLS record is at most 16 KiB of plain text and some overhead; this takes one whole.
constexpr std::size_t ReadSize = 17 * 1024;
// The server's undecrypted bytes we hold at most: a few records.
constexpr std::size_t MaxReceived = 4 * ReadSize;

// The reason goes through TextOfAscii, so it has to be plain ASCII, as the literals and
// hexadecimal codes used here are.
[[noreturn]] void Fail(const std::string& reason) {
    throw EXmlLoadError(TextOfAscii(reason));
}

// Writes the status as eight hexadecimal digits, highest first, the form in which SSPI codes are
// documented: for 0x80090325 the shift of 28 gives 8, that of 24 gives 0, and the last, 0, gives
// 5.
std::string StatusText(const char* what, SECURITY_STATUS status) {
    constexpr char Digits[] = "0123456789ABCDEF";
    std::string text = std::string(what) + " (0x";
    const auto code = static_cast<unsigned long>(status);
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += Digits[(code >> shift) & 0xF];
    }
    return text + ")";
}

// Tokens are allocated by Schannel, as ISC_REQ_ALLOCATE_MEMORY asks, and must go back through
// FreeContextBuffer, not delete or free.
struct TContextBufferFree {
    void operator()(void* buffer) const { FreeContextBuffer(buffer); }
};
using TContextBuffer = std::unique_ptr<void, TContextBufferFree>;

} // namespace

TTlsCredentials::~TTlsCredentials() {
    if (FAcquired) {
        FreeCredentialsHandle(&FHandle);
    }
}

// Acquires the credentials at the first call and hands out the same handle from then on. A failure
// leaves FAcquired false, so the next call tries again from the start.
CredHandle& TTlsCredentials::Handle() {
    if (FAcquired) {
        return FHandle;
    }
    // The certificate check is ours (CheckServerCertificate); no client certificate is offered.
    constexpr DWORD Flags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry;
    // TLS 1.3 and 1.2 through SCH_CREDENTIALS, which Windows knows from 10 (1809) on: TLS 1.3 saves
    // a round trip on every new connection. Older systems refuse that structure; they get the
    // older SCHANNEL_CRED with TLS 1.2, which every Windows from 7 on speaks.
    TLS_PARAMETERS parameters{};
    // This structure names what is switched off, so TLS 1.2 and 1.3 remain as the system allows
    // them; the older one below names what is switched on.
    parameters.grbitDisabledProtocols =
        SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = Flags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    SECURITY_STATUS status = AcquireCredentialsHandleW(
        nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &modern,
        nullptr, nullptr, &FHandle, &expiry);
    // Any refusal leads to the second try, not just that of an unknown structure; the status
    // reported in the end is the second one's.
    if (status != SEC_E_OK) {
        SCHANNEL_CRED older{};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        older.dwFlags = Flags;
        status = AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W),
                                           SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr, nullptr,
                                           &FHandle, &expiry);
    }
    if (status != SEC_E_OK) {
        Fail(StatusText("could not set up TLS", status));
    }
    // Set only after success, because the destructor frees the handle on the strength of it.
    FAcquired = true;
    return FHandle;
}

// Takes over a connected socket and sends nothing yet: Handshake must succeed before Send or
// Receive is used. The host is kept as wide text, since each call of InitializeSecurityContextW
// takes it in that form.
TTlsConnection::TTlsConnection(TSocket socket, TTlsCredentials& credentials,
                               const TFetchTarget& target)
    : FSocket(std::move(socket)), FCredentials(credentials), FServerName(WideOf(target.Host)),
      FTarget(target) {}

// Says goodbye with a close_notify where the connection is still up, then frees the context.
// Nothing here waits, and a failed step is passed over. The credentials must outlive the
// connection, as their handle is needed once more.
TTlsConnection::~TTlsConnection() {
    if (FHaveContext) {
        if (!FEnded && FSocket.IsOpen()) {
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
            SecBufferDesc controlDescription{SECBUFFER_VERSION, 1, &control};
            // This only marks the context for shutdown; the alert's bytes come from the call of
            // InitializeSecurityContextW that follows.
            if (ApplyControlToken(&FContext, &controlDescription) == SEC_E_OK) {
                SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
                SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
                DWORD attributes = 0;
                InitializeSecurityContextW(&FCredentials.Handle(), &FContext, FServerName.data(),
                                           ContextRequirements, 0, 0, nullptr, 0, nullptr,
                                           &outDescription, &attributes, nullptr);
                // Whether there is something to send is read from the buffer, not from the call's
                // status.
                if (out.pvBuffer != nullptr) {
                    const TContextBuffer token(out.pvBuffer);
                    FSocket.SendIfRoom({static_cast<const char*>(out.pvBuffer), out.cbBuffer});
                }
            }
        }
        DeleteSecurityContext(&FContext);
    }
}

// Appends what the socket has to FReceived, waiting until something comes. Returns false, with
// FReceived as it was, once the peer has closed.
bool TTlsConnection::ReadMore(TFetchDeadlines& deadlines) {
    // Tested before reading, so the buffer may pass the limit by one read: 69631 bytes are still
    // let through and can grow to 87039, and the next call then fails.
    if (FReceived.size() >= MaxReceived) {
        Fail("the server sent a TLS record too large");
    }
    const std::size_t had = FReceived.size();
    // Grown by a whole read and then cut to what came: with 100 bytes held and 500 received, the
    // size goes to 17508 and back to 600.
    FReceived.resize(had + ReadSize);
    for (;;) {
        const int received = FSocket.ReceiveSome(FReceived.data() + had, ReadSize);
        if (received > 0) {
            FReceived.resize(had + static_cast<std::size_t>(received));
            deadlines.Progress();
            return true;
        }
        if (received == 0) {
            FReceived.resize(had);
            return false;
        }
        // The wait may end for an event other than data, so the read is simply tried again.
        FSocket.Wait(deadlines);
    }
}

// The stream sizes exist only once the handshake is done, and Send needs them to lay out its
// records. Schannel was told to leave the certificate to us, so without the last call any server's
// certificate would be accepted.
void TTlsConnection::Handshake(TFetchDeadlines& deadlines) {
    RunHandshake(deadlines, true);
    const SECURITY_STATUS status =
        QueryContextAttributesW(&FContext, SECPKG_ATTR_STREAM_SIZES, &FSizes);
    if (status != SEC_E_OK) {
        Fail(StatusText("could not set up TLS", status));
    }
    CheckServerCertificate(FContext, FTarget);
}

// Passes tokens between Schannel and the server until Schannel is satisfied. `initial` starts a
// new context; otherwise the existing one goes on, for a handshake message that Receive came upon,
// and neither the sizes nor the certificate are looked at again here.
void TTlsConnection::RunHandshake(TFetchDeadlines& deadlines, bool initial) {
    bool first = initial;
    // The opening call needs no input, as the client speaks first. A later handshake normally
    // finds the server's message already in FReceived.
    bool needInput = !initial && FReceived.empty();
    for (;;) {
        if (needInput && !ReadMore(deadlines)) {
            Fail("the server closed the connection during the TLS handshake");
        }
        // The empty second buffer is where Schannel reports bytes it did not use.
        SecBuffer in[2] = {
            {static_cast<unsigned long>(FReceived.size()), SECBUFFER_TOKEN, FReceived.data()},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
        DWORD attributes = 0;
        // The first call has neither context nor input and creates FContext; the following ones go
        // on with it.
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &FCredentials.Handle(), first ? nullptr : &FContext, FServerName.data(),
            ContextRequirements, 0, 0, first ? nullptr : &inDescription, 0, &FContext,
            &outDescription, &attributes, nullptr);
        // A first call that fails leaves no context, and the destructor must not delete one that
        // was never made.
        if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) {
            FHaveContext = true;
        }
        first = false;
        // Owned before any branch, so that the token is freed on a throw and on `continue` as
        // well.
        const TContextBuffer token(out[0].pvBuffer);
        // Nothing was consumed: FReceived must stay as it is and grow, so that the next call sees
        // the message from its beginning.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needInput = true;
            continue;
        }
        // With ISC_REQ_EXTENDED_ERROR a failure may come with an alert to send.
        if (out[0].pvBuffer != nullptr && out[0].cbBuffer > 0 &&
            !FSocket.SendAll({static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer},
                             deadlines)) {
            Fail("the server closed the connection during the TLS handshake");
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            Fail(StatusText("the TLS handshake failed", status));
        }
        // Only the count of unused bytes matters; they are the last ones of FReceived. With 1500
        // received and 300 unused, the first 1200 are erased.
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
            FReceived.erase(0, FReceived.size() - in[1].cbBuffer);
        } else {
            FReceived.clear();
        }
        if (status == SEC_E_OK) {
            return; // what is left in FReceived is the first of the server's records
        }
        // Messages already here are handled before more is read; waiting for the socket instead
        // could last to the deadline, with the server having sent everything.
        needInput = FReceived.empty();
    }
}

// Cuts the bytes into records of at most cbMaximumMessage: if that is 16384, then 40000 bytes go
// as 16384, 16384 and 7232. Returns false when the connection is gone, by which time earlier
// records may have been sent.
bool TTlsConnection::Send(std::string_view bytes, TFetchDeadlines& deadlines) {
    std::string message;
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), FSizes.cbMaximumMessage);
        // Header, text and trailer lie in one block, because EncryptMessage works in place and the
        // record is sent as one piece.
        message.assign(FSizes.cbHeader + length + FSizes.cbTrailer, '\0');
        std::memcpy(message.data() + FSizes.cbHeader, bytes.data(), length);
        SecBuffer buffers[4] = {
            {FSizes.cbHeader, SECBUFFER_STREAM_HEADER, message.data()},
            {static_cast<unsigned long>(length), SECBUFFER_DATA, message.data() + FSizes.cbHeader},
            {FSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, message.data() + FSizes.cbHeader + length},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&FContext, 0, &description, 0);
        if (status != SEC_E_OK) {
            Fail(StatusText("could not encrypt the request", status));
        }
        // Encryption may use less of the trailer than was reserved, so the length comes from the
        // buffers and not from message.size().
        const std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (!FSocket.SendAll({message.data(), total}, deadlines)) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

// Returns the next plain text, never an empty one, or std::nullopt at the end. A close_notify and
// a connection closed between two records give the same answer, so whether everything arrived must
// be judged from the content.
std::optional<std::string> TTlsConnection::Receive(TFetchDeadlines& deadlines) {
    for (;;) {
        if (FEnded) {
            return std::nullopt;
        }
        if (!FReceived.empty()) {
            // DecryptMessage wants four buffers: the first holds the input, and the others give it
            // room to describe the record's parts and any bytes after it.
            SecBuffer buffers[4] = {
                {static_cast<unsigned long>(FReceived.size()), SECBUFFER_DATA, FReceived.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(&FContext, &description, 0, nullptr);
            if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE ||
                status == SEC_I_CONTEXT_EXPIRED) {
                // Decrypted in place: the plain text and the bytes after the record both point
                // into FReceived, so both are taken before it changes.
                std::string plain;
                std::string extra;
                // Schannel rewrites the types and does not promise their places, so the parts are
                // found by type.
                for (const SecBuffer& buffer : buffers) {
                    if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr) {
                        plain.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
                    } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
                        // Counted back from the end of FReceived: with 5000 bytes held and 1200
                        // left over, the copy starts at 3800.
                        extra.assign(FReceived.data() + FReceived.size() - buffer.cbBuffer,
                                     buffer.cbBuffer);
                    }
                }
                // Has to happen before RunHandshake, which takes its input from FReceived and
                // would otherwise see the decrypted record again.
                FReceived = std::move(extra);
                if (status == SEC_I_CONTEXT_EXPIRED) {
                    FEnded = true; // close_notify: whatever came before it is all there is
                    if (!plain.empty()) {
                        return plain;
                    }
                    return std::nullopt;
                }
                // TLS 1.3 messages that follow the handshake, such as session tickets, are
                // reported this way too.
                if (status == SEC_I_RENEGOTIATE) {
                    // The server asks for a new handshake; its first message is in FReceived.
                    RunHandshake(deadlines, false);
                }
                if (!plain.empty()) {
                    return plain;
                }
                continue; // an empty record, or one that carried the handshake
            }
            // An incomplete record is no failure: it stays in FReceived, and the read below adds
            // to it.
            if (status != SEC_E_INCOMPLETE_MESSAGE) {
                Fail(StatusText("could not decrypt the answer", status));
            }
        }
        if (!ReadMore(deadlines)) {
            // Bytes still held here are part of a record whose rest will not come, so this is an
            // error and not an end.
            if (!FReceived.empty()) {
                Fail("the connection ended in the middle of a TLS record");
            }
            FEnded = true;
            return std::nullopt;
        }
    }
}

// Tells whether an idle connection is still open with nothing unread. A waiting byte, a close or a
// reset gives false. The probe takes the byte it finds out of the stream, so after false the
// connection must not be read from again.
bool TTlsConnection::Quiet() {
    if (FEnded || !FReceived.empty() || !FSocket.IsOpen()) {
        return false;
    }
    char probe;
    return FSocket.ReceiveSome(&probe, 1) == TSocket::WouldBlock;
}
