// SPDX-License-Identifier: MIT
// system

// TLS over Schannel.

#include "platform/fetch/TlsStream.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Secret.h"
#include "platform/fetch/TlsFailure.h"
#include "platform/fetch/TlsPeer.h"
#include "platform/fetch/win32/CertificateCheck.h"
#include "platform/fetch/win32/Schannel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

[[noreturn]] void FailWithStatus(TTlsFailure failure, SECURITY_STATUS status) {
    FailTls(failure, HexText(static_cast<std::uint32_t>(status)));
}

struct TContextBufferFree {
    void operator()(void* buffer) const { FreeContextBuffer(buffer); }
};
using TContextBuffer = std::unique_ptr<void, TContextBufferFree>;

// TLS 1.2 through SCHANNEL_CRED, which every Windows from 7 on takes; the check is ours.
SECURITY_STATUS AcquireOlderCredentials(DWORD flags, CredHandle& handle) {
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    older.dwFlags = flags;
    TimeStamp expiry;
    return AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W),
                                     SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr, nullptr,
                                     &handle, &expiry);
}

// The certificate check is ours (CheckServerCertificate); no client certificate is offered.
constexpr DWORD CredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

// TLS 1.3 and 1.2 through SCH_CREDENTIALS, which Windows knows from 10 (1809) on: TLS 1.3 saves
// a round trip on every new connection. Older systems refuse that structure; they get the older
// SCHANNEL_CRED with TLS 1.2, which every Windows from 7 on speaks.
SECURITY_STATUS AcquireCredentials(CredHandle& handle) {
    TimeStamp expiry;
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols =
        SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = CredentialFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    const SECURITY_STATUS status = AcquireCredentialsHandleW(
        nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &modern,
        nullptr, nullptr, &handle, &expiry);
    return status == SEC_E_OK ? status : AcquireOlderCredentials(CredentialFlags, handle);
}

// The credentials the set-up acquired, until the first context takes them. Made on first use,
// not among the program's static initialisers. Never destroyed: made after the network thread,
// it would go before that thread is stopped at exit, while the set-up the stop waits for may
// still use it.
struct TPreparedCredentials {
    std::mutex Lock;
    std::optional<CredHandle> Handle; // guarded by Lock
};

TPreparedCredentials& Prepared() {
    static TPreparedCredentials* const prepared = new TPreparedCredentials;
    return *prepared;
}

} // namespace

// Schannel's package loads with the first credentials, and under Wine its TLS library with it;
// the roots are read on the system's pool meanwhile. The credentials are kept for the network
// thread's context, so that the first connection acquires none of its own.
void SetUpTls() {
    BeginReadingTrustedRoots();
    CredHandle handle{};
    if (AcquireCredentials(handle) == SEC_E_OK) {
        TPreparedCredentials& prepared = Prepared();
        const std::lock_guard lock(prepared.Lock);
        if (prepared.Handle) {
            FreeCredentialsHandle(&handle);
        } else {
            prepared.Handle = handle;
        }
    }
}

struct TTlsContext::TState {
    CredHandle Credentials{};

    // Throws ELoadError when Schannel refuses.
    TState() {
        {
            TPreparedCredentials& prepared = Prepared();
            const std::lock_guard lock(prepared.Lock);
            if (prepared.Handle) {
                Credentials = *std::exchange(prepared.Handle, std::nullopt);
                return;
            }
        }
        const SECURITY_STATUS status = AcquireCredentials(Credentials);
        if (status != SEC_E_OK) {
            FailWithStatus(TTlsFailure::SetUp, status);
        }
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;
    ~TState() { FreeCredentialsHandle(&Credentials); }
};

// Schannel caches TLS sessions per credentials handle, so one kept for the network thread's life
// lets a new connection to the same server resume the last session and save a round trip.
TTlsContext::TState* TTlsContext::NewState() {
    return new TState();
}

void TTlsContext::TStateFree::operator()(TState* state) const {
    delete state;
}

struct TTlsStream::TState {
    TTcpSocket Socket;
    TTlsContext::TState& Context;
    const TTlsPeer Peer;
    // Schannel's target: the name sent as SNI and its sessions' key. None for an address, which
    // would go out as SNI under Wine; its sessions are then kept under no name.
    std::wstring ServerName;
    const std::string ExtraCaPem;
    CtxtHandle Handle{};
    bool HaveContext = false;
    SecPkgContext_StreamSizes Sizes{};
    std::string Received; // the server's bytes not yet decrypted
    std::string Plain;    // decrypted by a quiet check, not yet read
    bool Ended = false;   // the server closed its side

    TState(TTcpSocket socket, TTlsContext::TState& context, TTlsPeer peer, std::string extraCaPem)
        : Socket(std::move(socket)), Context(context), Peer(std::move(peer)),
          ServerName(Peer.SendsServerName() ? WideCopyOf(TextOfUtf8(Peer.Name)) : std::wstring()),
          ExtraCaPem(std::move(extraCaPem)) {}

    SEC_WCHAR* TargetName() { return ServerName.empty() ? nullptr : ServerName.data(); }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;
    ~TState();

    // Reads more of the server's bytes into Received: false once the connection has ended.
    bool ReadMore(const TFetchDeadlines& deadlines);
    // Whatever the socket holds now, without waiting: false once the connection has ended.
    bool ReadAvailable();
    // The handshake's rounds, from the start or, after a post-handshake message, from Received.
    void RunHandshake(const TFetchDeadlines& deadlines, bool initial);
    // Decrypts the first record in Received. The plain text it carried, or std::nullopt when the
    // record is not all there yet; Ended on close_notify.
    std::optional<std::string> DecryptRecord(const TFetchDeadlines& deadlines);
};

TTlsStream::TState::~TState() {
    if (HaveContext) {
        if (!Ended && Socket.IsOpen()) {
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
            SecBufferDesc controlDescription{SECBUFFER_VERSION, 1, &control};
            if (ApplyControlToken(&Handle, &controlDescription) == SEC_E_OK) {
                SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
                SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
                DWORD attributes = 0;
                InitializeSecurityContextW(&Context.Credentials, &Handle, TargetName(),
                                           ContextRequirements, 0, 0, nullptr, 0, nullptr,
                                           &outDescription, &attributes, nullptr);
                if (out.pvBuffer != nullptr) {
                    const TContextBuffer token(out.pvBuffer);
                    Socket.SendIfRoom({static_cast<const char*>(out.pvBuffer), out.cbBuffer});
                }
            }
        }
        DeleteSecurityContext(&Handle);
    }
}

bool TTlsStream::TState::ReadMore(const TFetchDeadlines& deadlines) {
    if (Received.size() >= MaxReceived) {
        FailTls(TTlsFailure::RecordTooLarge);
    }
    const std::size_t had = Received.size();
    Received.resize(had + ReadSize);
    for (;;) {
        const int received = Socket.ReceiveSome(Received.data() + had, ReadSize);
        if (received > 0) {
            Received.resize(had + static_cast<std::size_t>(received));
            return true;
        }
        if (received == 0) {
            Received.resize(had);
            return false;
        }
        Socket.WaitReadable(deadlines);
    }
}

void TTlsStream::Handshake(TFetchDeadlines& deadlines) {
    TState& s = *FState;
    s.RunHandshake(deadlines, true);
    const SECURITY_STATUS status =
        QueryContextAttributesW(&s.Handle, SECPKG_ATTR_STREAM_SIZES, &s.Sizes);
    if (status != SEC_E_OK) {
        FailWithStatus(TTlsFailure::SetUp, status);
    }
    CheckServerCertificate(s.Handle, s.Peer, s.ExtraCaPem);
}

void TTlsStream::TState::RunHandshake(const TFetchDeadlines& deadlines, bool initial) {
    bool first = initial;
    bool needInput = !initial && Received.empty();
    for (;;) {
        if (needInput && !ReadMore(deadlines)) {
            FailTls(TTlsFailure::HandshakeClosed);
        }
        SecBuffer in[2] = {
            {static_cast<unsigned long>(Received.size()), SECBUFFER_TOKEN, Received.data()},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
        DWORD attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &Context.Credentials, first ? nullptr : &Handle, TargetName(), ContextRequirements, 0,
            0, first ? nullptr : &inDescription, 0, &Handle, &outDescription, &attributes, nullptr);
        if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) {
            HaveContext = true;
        }
        first = false;
        const TContextBuffer token(out[0].pvBuffer);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needInput = true;
            continue;
        }
        // With ISC_REQ_EXTENDED_ERROR a failure may come with an alert to send.
        if (out[0].pvBuffer != nullptr && out[0].cbBuffer > 0 &&
            !Socket.SendAll({static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer},
                            deadlines)) {
            FailTls(TTlsFailure::HandshakeClosed);
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            FailWithStatus(TTlsFailure::Handshake, status);
        }
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
            Received.erase(0, Received.size() - in[1].cbBuffer);
        } else {
            Received.clear();
        }
        if (status == SEC_E_OK) {
            return; // what is left in Received is the first of the server's records
        }
        needInput = Received.empty();
    }
}

TTlsStream::TTlsStream(TTcpSocket socket, TTlsContext& context, const TFetchTarget& target) {
    // First: the roots are read on the system's pool while the credentials and the handshake go on.
    BeginReadingTrustedRoots();
    FState = std::make_unique<TState>(std::move(socket), context.State(), TlsPeerOf(target),
                                      target.ExtraCaPem);
}

TTlsStream::~TTlsStream() = default;

bool TTlsStream::Send(std::string_view bytes, const TFetchDeadlines& deadlines) {
    TState& s = *FState;
    if (s.Ended) {
        return false; // the server has said its last; nothing sent now would be read
    }
    // A secret: the request may carry the key, and not every TLS library encrypts it in place.
    TSecret message;
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), s.Sizes.cbMaximumMessage);
        if (message.Size() < s.Sizes.cbHeader + length + s.Sizes.cbTrailer) {
            message =
                TSecret::OfSize(s.Sizes.cbHeader + s.Sizes.cbMaximumMessage + s.Sizes.cbTrailer);
        }
        std::memcpy(message.Bytes() + s.Sizes.cbHeader, bytes.data(), length);
        SecBuffer buffers[4] = {
            {s.Sizes.cbHeader, SECBUFFER_STREAM_HEADER, message.Bytes()},
            {static_cast<unsigned long>(length), SECBUFFER_DATA,
             message.Bytes() + s.Sizes.cbHeader},
            {s.Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
             message.Bytes() + s.Sizes.cbHeader + length},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&s.Handle, 0, &description, 0);
        if (status != SEC_E_OK) {
            FailWithStatus(TTlsFailure::Encrypt, status);
        }
        const std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (!s.Socket.SendAll({message.Bytes(), total}, deadlines)) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::optional<std::string> TTlsStream::TState::DecryptRecord(const TFetchDeadlines& deadlines) {
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(Received.size()), SECBUFFER_DATA, Received.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&Handle, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        return std::nullopt;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
        FailWithStatus(TTlsFailure::Decrypt, status);
    }
    // Decrypted in place: the plain text and the bytes after the record both point into
    // Received, so both are taken before it changes.
    std::string plain;
    std::string extra;
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr) {
            plain.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
            extra.assign(Received.data() + Received.size() - buffer.cbBuffer, buffer.cbBuffer);
        }
    }
    Received = std::move(extra);
    if (status == SEC_I_CONTEXT_EXPIRED) {
        Ended = true; // close_notify: whatever came before it is all there is
    } else if (status == SEC_I_RENEGOTIATE) {
        // A handshake message after the handshake (a TLS 1.3 session ticket, a key update, or
        // a renegotiation): Schannel takes it through the handshake's call.
        RunHandshake(deadlines, false);
    }
    return plain;
}

std::optional<std::string> TTlsStream::Receive(const TFetchDeadlines& deadlines) {
    TState& s = *FState;
    if (!s.Plain.empty()) {
        return std::exchange(s.Plain, {});
    }
    for (;;) {
        if (s.Ended) {
            return std::nullopt;
        }
        if (!s.Received.empty()) {
            if (std::optional<std::string> plain = s.DecryptRecord(deadlines)) {
                if (!plain->empty()) {
                    return plain;
                }
                continue; // an empty record, one that carried a handshake message, or the end
            }
        }
        if (!s.ReadMore(deadlines)) {
            if (!s.Received.empty()) {
                FailTls(TTlsFailure::RecordCut);
            }
            s.Ended = true;
            return std::nullopt;
        }
    }
}

bool TTlsStream::TState::ReadAvailable() {
    char buffer[ReadSize];
    for (;;) {
        const int received = Socket.ReceiveSome(buffer, sizeof buffer);
        if (received == TTcpSocket::WouldBlock) {
            return true;
        }
        if (received == 0) {
            return false;
        }
        if (Received.size() >= MaxReceived) {
            return false;
        }
        Received.append(buffer, static_cast<std::size_t>(received));
    }
}

bool TTlsStream::Quiet() {
    TState& s = *FState;
    if (s.Ended || !s.Plain.empty() || !s.Socket.IsOpen() || !s.ReadAvailable()) {
        return false;
    }
    // Records that came while the connection waited are taken in now: a session ticket leaves
    // it as good as it was, data or an end does not. Nothing here waits.
    // Made once, as this runs before every reuse, and never destroyed: the network thread may
    // still check a kept connection while the program's static objects go.
    static const TStopSignal& never = *new TStopSignal;
    const TFetchDeadlines now(
        TFetchLimits{{}, std::chrono::milliseconds(0), std::chrono::milliseconds(0)}, never);
    try {
        while (!s.Received.empty()) {
            const std::optional<std::string> plain = s.DecryptRecord(now);
            if (!plain) {
                return true; // a record still on its way: the next read takes it whole
            }
            if (!plain->empty() || s.Ended) {
                s.Plain += *plain; // still the connection's, for a read that wants it
                return false;
            }
        }
    } catch (const ELoadError&) {
        return false;
    }
    return true;
}
