// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/TlsStream.h"

#include "platform/fetch/TlsFailure.h"
#include "platform/fetch/TlsPeer.h"
#include "platform/fetch/linux/TlsSessions.h"

#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <map>
#include <memory>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The reason OpenSSL gives for the last failure, if it gives one.
std::string OpensslReason() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) {
        return {};
    }
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return reason;
}

struct TSslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct TSessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TBioMethodFree {
    void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};
struct TX509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using TSslContext = std::unique_ptr<SSL_CTX, TSslContextFree>;
using TSsl = std::unique_ptr<SSL, TSslFree>;
using TSession = std::unique_ptr<SSL_SESSION, TSessionFree>;
using TBio = std::unique_ptr<BIO, TBioFree>;
using TBioMethod = std::unique_ptr<BIO_METHOD, TBioMethodFree>;
using TX509 = std::unique_ptr<X509, TX509Free>;

// One SSL_CTX for one set of trusted roots, with the sessions of its servers by host and port.
struct TTrust {
    TSslContext Context;
    std::map<std::string, TSession> Sessions;
};

constexpr unsigned char Alpn[] = "\x08http/1.1";
constexpr std::size_t ReadSize = 16 * 1024;

} // namespace

// OpenSSL's first context reads its configuration and fetches its algorithms: some milliseconds
// that would otherwise come after the connect.
void SetUpTls() {
    // OpenSSL's state is left to the end of the process: its own clean-up at exit would run
    // before the network thread has closed its connections, which it does on the way out.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    ERR_clear_error();
    OPENSSL_thread_stop();
}

// The network thread's alone: OpenSSL calls back into it only from that thread's calls.
struct TTlsContext::TState {
    TState();

    TBioMethod SocketMethod;
    // By the extra CA certificates in PEM ("" for the system's roots alone).
    std::map<std::string, TTrust> Trusts;
    int Received = 0;

    TTrust& TrustFor(const std::string& extraCaPem);
};

namespace {

// One connection as OpenSSL's callbacks see it.
struct TConnection {
    TTcpSocket Socket;
    TTlsContext::TState& Context;
    TTrust& Trust;
    std::string SessionKey;
    TSsl Ssl;
    // While a call runs: its deadlines, for the socket's writes to wait with; none for a
    // write that must not wait.
    const TFetchDeadlines* Deadlines = nullptr;
    std::exception_ptr Failure; // thrown in a write, thrown again once OpenSSL returns
    bool Gone = false;          // a write found the connection gone
    bool Ended = false;         // the TCP end, or the server's close_notify
    bool Broken = false;        // a failure OpenSSL cannot go on from
    bool Connected = false;

    TConnection(TTcpSocket socket, TTlsContext::TState& context, TTrust& trust, std::string key)
        : Socket(std::move(socket)), Context(context), Trust(trust), SessionKey(std::move(key)) {}

    // Runs one OpenSSL call on this connection with `deadlines` for its writes; its result.
    template <typename TCall> int Run(const TFetchDeadlines* deadlines, TCall call) {
        ERR_clear_error();
        Deadlines = deadlines;
        Failure = nullptr;
        const int result = call(Ssl.get());
        Deadlines = nullptr;
        if (Failure) {
            Broken = true;
            std::rethrow_exception(std::exchange(Failure, nullptr));
        }
        return result;
    }
};

TConnection& StreamOf(BIO* bio) {
    return *static_cast<TConnection*>(BIO_get_data(bio));
}

// The socket as OpenSSL's transport: reads never wait (a retry asks the caller to wait for the
// socket); writes wait, within the deadlines, until all is taken.
int SocketRead(BIO* bio, char* buffer, std::size_t size, std::size_t* read) {
    BIO_clear_retry_flags(bio);
    TConnection& stream = StreamOf(bio);
    const int received = stream.Socket.ReceiveSome(buffer, size);
    if (received > 0) {
        *read = static_cast<std::size_t>(received);
        return 1;
    }
    if (received == TTcpSocket::WouldBlock) {
        BIO_set_retry_read(bio);
    } else {
        stream.Ended = true;
    }
    return 0;
}

int SocketWrite(BIO* bio, const char* bytes, std::size_t size, std::size_t* written) {
    BIO_clear_retry_flags(bio);
    TConnection& stream = StreamOf(bio);
    if (stream.Deadlines == nullptr) {
        // A farewell, or what a quiet check answers: sent if there is room, never waited for.
        stream.Socket.SendIfRoom({bytes, size});
    } else {
        try {
            if (!stream.Socket.SendAll({bytes, size}, *stream.Deadlines)) {
                stream.Gone = true;
                return 0;
            }
        } catch (...) {
            // Not through OpenSSL's frames: it is thrown again once the call is back.
            stream.Failure = std::current_exception();
            return 0;
        }
    }
    *written = size;
    return 1;
}

long SocketControl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return StreamOf(bio).Ended ? 1 : 0;
    default:
        return 0;
    }
}

int SocketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// A session the server handed over is kept for the next connection to the same server.
int KeepSession(SSL* ssl, SSL_SESSION* session) {
    auto& stream = *static_cast<TConnection*>(SSL_get_app_data(ssl));
    stream.Trust.Sessions[stream.SessionKey].reset(session);
    ++stream.Context.Received;
    return 1; // the session is ours now
}

// Whether the folder holds certificates by the hash of their subject (002c0b4f.0), as
// c_rehash and update-ca-certificates make them.
bool HoldsHashedNames(const char* folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder), closedir);
    if (!listing) {
        return false;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() >= 10 && name[8] == '.' &&
            name.find_first_not_of("0123456789abcdef") == 8 &&
            name.find_first_not_of("0123456789", 9) == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The system's roots, where OpenSSL's settings (SSL_CERT_DIR, SSL_CERT_FILE) or its defaults
// put them. A folder of hashed names is read a root at a time as a chain needs one; a file is
// read whole, and the bundle of some 140 roots costs more than all the rest of setting TLS up.
// So where both are named, the folder serves: a system keeps the same roots in both.
void LoadSystemRoots(SSL_CTX* context) {
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    const char* file = std::getenv(X509_get_default_cert_file_env());
    if (folder == nullptr && file == nullptr) {
        folder = X509_get_default_cert_dir();
        file = X509_get_default_cert_file();
    }
    int loaded = 0;
    if (folder != nullptr && HoldsHashedNames(folder)) {
        loaded = SSL_CTX_load_verify_dir(context, folder);
    } else if (file != nullptr) {
        loaded = SSL_CTX_load_verify_file(context, file);
    }
    // Without them every server is refused, as it must be; TLS itself still works.
    if (loaded != 1) {
        ERR_clear_error();
    }
}

TSslContext MakeContext(const std::string& extraCaPem) {
    TSslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_alpn_protos(context.get(), Alpn, sizeof Alpn - 1) != 0) {
        FailTls(TTlsFailure::SetUp, OpensslReason());
    }
    LoadSystemRoots(context.get());
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // No internal store: a client's cache is ours, by server, since OpenSSL looks nothing up
    // for a client by itself.
    SSL_CTX_set_session_cache_mode(context.get(),
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context.get(), KeepSession);
    if (!extraCaPem.empty()) {
        const TBio pem(BIO_new_mem_buf(extraCaPem.data(), static_cast<int>(extraCaPem.size())));
        X509_STORE* store = SSL_CTX_get_cert_store(context.get());
        int added = 0;
        while (pem) {
            TX509 certificate(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
            if (!certificate) {
                break;
            }
            added += X509_STORE_add_cert(store, certificate.get());
        }
        ERR_clear_error(); // the end of the text reads as a failure
        if (added == 0) {
            FailTls(TTlsFailure::NoCaCertificate);
        }
    }
    return context;
}

} // namespace

struct TTlsStream::TState : TConnection {
    using TConnection::TConnection;
};

TTlsContext::TState* TTlsContext::NewState() {
    return new TState();
}

void TTlsContext::TStateFree::operator()(TState* state) const {
    delete state;
}

TTlsContext::TState::TState() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); // as the set-up does
    SocketMethod.reset(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket"));
    if (!SocketMethod || !BIO_meth_set_read_ex(SocketMethod.get(), SocketRead) ||
        !BIO_meth_set_write_ex(SocketMethod.get(), SocketWrite) ||
        !BIO_meth_set_ctrl(SocketMethod.get(), SocketControl) ||
        !BIO_meth_set_create(SocketMethod.get(), SocketCreate)) {
        FailTls(TTlsFailure::SetUp, OpensslReason());
    }
}

TTrust& TTlsContext::TState::TrustFor(const std::string& extraCaPem) {
    const auto found = Trusts.find(extraCaPem);
    if (found != Trusts.end()) {
        return found->second;
    }
    TTrust trust{MakeContext(extraCaPem), {}};
    return Trusts.emplace(extraCaPem, std::move(trust)).first->second;
}

TTlsSessionCounts TlsSessionCounts(TTlsContext& context) {
    TTlsSessionCounts counts;
    counts.Received = context.State().Received;
    for (const auto& [pem, trust] : context.State().Trusts) {
        counts.Resumed += static_cast<int>(SSL_CTX_sess_hits(trust.Context.get()));
    }
    return counts;
}

TTlsStream::TTlsStream(TTcpSocket socket, TTlsContext& context, const TFetchTarget& target) {
    const TTlsPeer peer = TlsPeerOf(target);
    TTlsContext::TState& shared = context.State();
    TTrust& trust = shared.TrustFor(target.ExtraCaPem);
    FState = std::make_unique<TState>(std::move(socket), shared, trust, peer.SessionKey);
    TState& state = *FState;
    state.Ssl.reset(SSL_new(trust.Context.get()));
    BIO* bio = BIO_new(shared.SocketMethod.get());
    if (!state.Ssl || bio == nullptr) {
        BIO_free(bio);
        FailTls(TTlsFailure::SetUp, OpensslReason());
    }
    BIO_set_data(bio, static_cast<TConnection*>(&state));
    SSL_set_bio(state.Ssl.get(), bio, bio); // the SSL owns it now
    SSL_set_app_data(state.Ssl.get(), static_cast<TConnection*>(&state));

    X509_VERIFY_PARAM* verify = SSL_get0_param(state.Ssl.get());
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const std::string_view address = peer.AddressBytes();
    if ((peer.SendsServerName()
             ? X509_VERIFY_PARAM_set1_host(verify, peer.Name.c_str(), peer.Name.size())
             : X509_VERIFY_PARAM_set1_ip(verify,
                                         reinterpret_cast<const unsigned char*>(address.data()),
                                         address.size())) != 1 ||
        (peer.SendsServerName() &&
         SSL_set_tlsext_host_name(state.Ssl.get(), peer.Name.c_str()) != 1)) {
        FailTls(TTlsFailure::ServerName, OpensslReason());
    }

    const auto kept = trust.Sessions.find(state.SessionKey);
    if (kept != trust.Sessions.end()) {
        SSL_set_session(state.Ssl.get(), kept->second.get());
        // A TLS 1.3 ticket is for one resumption; the server hands over new ones.
        if (SSL_SESSION_get_protocol_version(kept->second.get()) == TLS1_3_VERSION) {
            trust.Sessions.erase(kept);
        }
    }
}

TTlsStream::~TTlsStream() {
    TState& state = *FState;
    if (state.Connected && !state.Broken && !state.Ended && !state.Gone && state.Socket.IsOpen()) {
        state.Run(nullptr, [](SSL* ssl) { return SSL_shutdown(ssl); });
    }
    state.Ssl.reset();
    state.Socket.Close();
}

void TTlsStream::Handshake(TFetchDeadlines& deadlines) {
    TState& state = *FState;
    for (;;) {
        const int result = state.Run(&deadlines, [](SSL* ssl) { return SSL_connect(ssl); });
        if (result == 1) {
            break;
        }
        const int error = SSL_get_error(state.Ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            state.Socket.WaitReadable(deadlines);
            continue;
        }
        state.Broken = true;
        if (const long verified = SSL_get_verify_result(state.Ssl.get()); verified != X509_V_OK) {
            ERR_clear_error();
            FailTls(TTlsFailure::CertificateRefused, X509_verify_cert_error_string(verified));
        }
        if (state.Ended || state.Gone) {
            ERR_clear_error();
            FailTls(TTlsFailure::HandshakeClosed);
        }
        FailTls(TTlsFailure::Handshake, OpensslReason());
    }
    // SSL_VERIFY_PEER has refused every other outcome already; this says so where it counts.
    const TX509 certificate(SSL_get1_peer_certificate(state.Ssl.get()));
    if (!certificate || SSL_get_verify_result(state.Ssl.get()) != X509_V_OK) {
        state.Broken = true;
        FailTls(TTlsFailure::CertificateRefused);
    }
    state.Connected = true;
}

bool TTlsStream::Send(std::string_view bytes, const TFetchDeadlines& deadlines) {
    TState& state = *FState;
    while (!bytes.empty()) {
        std::size_t written = 0;
        const int result = state.Run(&deadlines, [&](SSL* ssl) {
            return SSL_write_ex(ssl, bytes.data(), bytes.size(), &written);
        });
        if (result == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        const int error = SSL_get_error(state.Ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            state.Socket.WaitReadable(deadlines);
            continue;
        }
        state.Broken = true;
        if (state.Gone || state.Ended || error == SSL_ERROR_ZERO_RETURN) {
            ERR_clear_error();
            return false;
        }
        FailTls(TTlsFailure::Encrypt, OpensslReason());
    }
    return true;
}

std::optional<std::string> TTlsStream::Receive(const TFetchDeadlines& deadlines) {
    TState& state = *FState;
    std::string plain(ReadSize, '\0');
    for (;;) {
        if (state.Ended) {
            return std::nullopt;
        }
        std::size_t read = 0;
        const int result = state.Run(&deadlines, [&](SSL* ssl) {
            return SSL_read_ex(ssl, plain.data(), plain.size(), &read);
        });
        if (result == 1) {
            plain.resize(read);
            return plain;
        }
        const int error = SSL_get_error(state.Ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            state.Socket.WaitReadable(deadlines);
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            state.Ended = true; // close_notify: whatever came before it is all there is
            return std::nullopt;
        }
        state.Broken = true;
        if (state.Ended) {
            // The TCP end without close_notify: an end, unless it cut a record short.
            const bool cut = SSL_has_pending(state.Ssl.get()) == 1;
            ERR_clear_error();
            if (cut) {
                FailTls(TTlsFailure::RecordCut);
            }
            return std::nullopt;
        }
        FailTls(TTlsFailure::Decrypt, OpensslReason());
    }
}

bool TTlsStream::Quiet() {
    TState& state = *FState;
    if (!state.Connected || state.Broken || state.Ended || state.Gone || !state.Socket.IsOpen()) {
        return false;
    }
    // A peek takes in the records that carry no data (a session ticket) and leaves data where
    // it is.
    char probe;
    std::size_t read = 0;
    const int result =
        state.Run(nullptr, [&](SSL* ssl) { return SSL_peek_ex(ssl, &probe, 1, &read); });
    if (result == 1) {
        return false;
    }
    const int error = SSL_get_error(state.Ssl.get(), result);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ && !state.Ended) {
        return true;
    }
    if (error == SSL_ERROR_ZERO_RETURN || state.Ended) {
        state.Ended = true;
    } else {
        state.Broken = true;
    }
    return false;
}
