// SPDX-License-Identifier: MIT

// A cold process's first fetch taken apart, phase by phase, beside the same calls made by a
// minimal program: what our code adds and what Wine itself costs. The minimal program is this
// executable run again with "system" (a fresh process of its own), which loads each DLL itself
// and makes each call bare; the other run takes our own steps in the order a first connection
// takes them (THttpsClient::Open), one after the other. Both go through the same delay proxy,
// which charges the TCP handshake's round trip to a connection's first bytes, so the TLS
// handshake's figure holds it. Run by fetch_test_server.py with --round-trip=MS; prints
// NAME: VALUE UNIT lines, our figure beside Wine's and, where one is due, a limit.

#include "platform/core/Exceptions.h"
#include "platform/fetch/ConnectionRace.h"
#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/fetch/HttpsFetch.h"
#include "platform/fetch/SystemProxy.h"
#include "platform/fetch/TcpSocket.h"
#include "platform/fetch/TlsContext.h"
#include "platform/fetch/TlsStream.h"
#include "platform/fetch/win32/Schannel.h"
#include "tests/support/FetchTestServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <winhttp.h>

// Times each phase of a first HTTPS fetch in three processes and prints the figures side by side.
// main picks its role by the last argument: "system" runs the bare calls, "typed" one fetch after
// a warm-up, and without either it is the parent. The parent runs both children through
// figuresOfFreshProcess, one after the other, and parses the "name value" lines they print; only
// then does it take its own steps in ourSteps, so that its process is still cold for them. The
// phase names are the keys that join the maps, so a name changed on one side must change on the
// other and in main's reports.
bool queryInternetSettings(); // bench_cold_phases_wininet.cpp

namespace {

using Clock = std::chrono::steady_clock;

// Filled by load() at the top of main, before anything else uses it. A child process fills its own
// copy from the command line it was given, which is the parent's with the mode added at the end.
FetchTestServer server;

// Keeps the fraction: 1,500 microseconds come back as 1.5, where whole milliseconds would give 1.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// GetModuleHandleW finds only a module already in the process and loads nothing, so run() must
// have loaded the DLL first. The result is called unchecked: the name has to be one the DLL
// exports.
template <typename TFunction> TFunction find(const wchar_t* dll, const char* name) {
    // The step through void (*)() is the form GCC's cast-function-type warning lets pass.
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(dll), name)));
}

// An array, so sizeof counts the closing NUL as well: 62 for 61 bytes of request. exchange() takes
// one off wherever it fills or sends.
const char request[] = "GET /ok HTTP/1.1\r\nHost: api.vk.ru\r\nConnection: keep-alive\r\n\r\n";

// The minimal program: each DLL loaded and each call made as the API's documentation shows it,
// nothing of ours on the way.
class SystemCalls {
public:
    // The order matters: the DLLs come first because find() needs them loaded, and the credentials
    // before the connections that use them. Whatever a call sets up on first use is charged to the
    // phase that makes it first. An empty map means failure.
    std::map<std::string, double> run(std::uint16_t port) {
        std::map<std::string, double> phases;
        auto start = Clock::now();
        for (const wchar_t* dll :
             {L"ws2_32.dll", L"secur32.dll", L"crypt32.dll", L"wininet.dll", L"winhttp.dll"}) {
            // The handles are dropped and never freed, which keeps the DLLs in the process for
            // every later find().
            LoadLibraryW(dll);
        }
        WSADATA winsock;
        // Winsock must be started before the name lookup and the sockets below; its cost is
        // counted with the DLL loads.
        find<decltype(&WSAStartup)>(L"ws2_32.dll", "WSAStartup")(MAKEWORD(2, 2), &winsock);
        phases["dll_loads"] = millisecondsSince(start);

        start = Clock::now();
        queryInternetSettings();
        phases["proxy_settings"] = millisecondsSince(start);

        start = Clock::now();
        detectProxyScript();
        phases["wpad"] = millisecondsSince(start);

        start = Clock::now();
        ADDRINFOW* found = nullptr;
        // The list is the caller's to free only when the lookup succeeded. Freeing it falls within
        // the timed span.
        if (find<decltype(&GetAddrInfoW)>(L"ws2_32.dll", "GetAddrInfoW")(L"localhost", L"443",
                                                                         nullptr, &found) == 0) {
            find<decltype(&FreeAddrInfoW)>(L"ws2_32.dll", "FreeAddrInfoW")(found);
        }
        phases["name_lookup"] = millisecondsSince(start);

        start = Clock::now();
        // Done once and kept in m_credentials for both connections: with new credentials for the
        // second, Schannel would have no earlier session to resume.
        acquireCredentials();
        phases["credentials"] = millisecondsSince(start);

        // The text is the prefix of the phase names: the first pass fills "tcp" and
        // "tls_handshake", the second "reconnect_tcp" and "reconnect_tls_handshake".
        for (const char* connection : {"", "reconnect_"}) {
            start = Clock::now();
            const SOCKET socket = connectTo(port);
            phases[std::string(connection) + "tcp"] = millisecondsSince(start);
            start = Clock::now();
            CtxtHandle context{};
            const bool shaken = handshake(socket, context);
            phases[std::string(connection) + "tls_handshake"] = millisecondsSince(start);
            if (!shaken) {
                std::fprintf(stderr, "the minimal program's handshake failed\n");
                // Figures already taken are thrown away, so the child prints none; the parent sees
                // an empty map and stops with 1 instead of comparing against half a run.
                phases.clear();
                return phases;
            }
            // The roots, the certificate check and the request are timed on the first connection
            // alone; the second is there for its TCP and handshake figures.
            if (*connection == '\0') {
                start = Clock::now();
                // Opened and closed only for its cost: reading the roots here, ahead of
                // checkCertificate(), gives that first use a figure of its own instead of hiding
                // it in the check's.
                if (HCERTSTORE roots = find<decltype(&CertOpenSystemStoreW)>(
                        L"crypt32.dll", "CertOpenSystemStoreW")(0, L"ROOT")) {
                    find<decltype(&CertCloseStore)>(L"crypt32.dll", "CertCloseStore")(roots, 0);
                }
                phases["trusted_roots"] = millisecondsSince(start);
                start = Clock::now();
                checkCertificate(context);
                phases["certificate_check"] = millisecondsSince(start);
                SecPkgContext_ConnectionInfo info{};
                find<decltype(&QueryContextAttributesW)>(L"secur32.dll", "QueryContextAttributesW")(
                    &context, SECPKG_ATTR_CONNECTION_INFO, &info);
                // A flag, not a time, though it travels with the times: the child prints it as
                // 1.000 or 0.000, and main picks the handshake's limit by it. Should the query
                // fail, the zeroed info gives 0.
                phases["tls_1_3"] = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0 ? 1 : 0;
                start = Clock::now();
                exchange(socket, context);
                phases["request"] = millisecondsSince(start);
            }
            // The context goes only after the certificate check and the request, which both read
            // it. The credentials outlive it for the next connection.
            find<decltype(&DeleteSecurityContext)>(L"secur32.dll",
                                                   "DeleteSecurityContext")(&context);
            find<decltype(&closesocket)>(L"ws2_32.dll", "closesocket")(socket);
        }
        return phases;
    }

private:
    // The system's roots read (Wine builds its store from the host's CA files on first use),
    // then the server's chain built against them and the SSL policy asked.
    static void checkCertificate(CtxtHandle& context) {
        const CERT_CONTEXT* remote = nullptr;
        find<decltype(&QueryContextAttributesW)>(L"secur32.dll", "QueryContextAttributesW")(
            &context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
        if (remote == nullptr) {
            return;
        }
        // The field takes an array of non-const strings, hence the cast. With a single usage
        // listed, the AND match asks for a chain valid for server authentication.
        LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA parameters{};
        parameters.cbSize = sizeof parameters;
        parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
        parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        const CERT_CHAIN_CONTEXT* chain = nullptr;
        // The certificate's own store supplies the intermediates the server sent. The two flags
        // keep the chain building off the network, so that no download of an issuer or a
        // revocation list gets into the figure.
        if (find<decltype(&CertGetCertificateChain)>(L"crypt32.dll", "CertGetCertificateChain")(
                nullptr, remote, nullptr, remote->hCertStore, &parameters,
                CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AIA, nullptr, &chain)) {
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            // A local array because pwszServerName is not const. It, ssl and policy are linked by
            // pointers and must all live until the policy call returns.
            wchar_t host[] = L"api.vk.ru";
            ssl.pwszServerName = host;
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS status{};
            status.cbSize = sizeof status;
            find<decltype(&CertVerifyCertificateChainPolicy)>(
                L"crypt32.dll", "CertVerifyCertificateChainPolicy")(CERT_CHAIN_POLICY_SSL, chain,
                                                                    &policy, &status);
            find<decltype(&CertFreeCertificateChain)>(L"crypt32.dll",
                                                      "CertFreeCertificateChain")(chain);
        }
        // The query handed over a reference of our own to the certificate, so it is released here
        // whether or not a chain was built.
        find<decltype(&CertFreeCertificateContext)>(L"crypt32.dll",
                                                    "CertFreeCertificateContext")(remote);
    }

    static void detectProxyScript() {
        const auto open = find<decltype(&WinHttpOpen)>(L"winhttp.dll", "WinHttpOpen");
        const auto userConfig = find<decltype(&WinHttpGetIEProxyConfigForCurrentUser)>(
            L"winhttp.dll", "WinHttpGetIEProxyConfigForCurrentUser");
        const auto proxyForUrl =
            find<decltype(&WinHttpGetProxyForUrl)>(L"winhttp.dll", "WinHttpGetProxyForUrl");
        const auto close =
            find<decltype(&WinHttpCloseHandle)>(L"winhttp.dll", "WinHttpCloseHandle");
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        userConfig(&config);
        HINTERNET session = open(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        // Auto-detection alone is asked for, with no script address given: the search goes by DHCP
        // and then DNS, and this is the wait the "wpad" phase measures.
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        WINHTTP_PROXY_INFO info{};
        // On success the strings are the caller's to free. Either may be null, which GlobalFree
        // accepts.
        if (proxyForUrl(session, L"https://api.vk.ru/", &options, &info)) {
            GlobalFree(info.lpszProxy);
            GlobalFree(info.lpszProxyBypass);
        }
        close(session);
    }

    void acquireCredentials() {
        // A list of what is refused, not of what is wanted: TLS 1.2 and whatever newer version the
        // system offers stay on. main reads the outcome from "tls_1_3".
        TLS_PARAMETERS parameters{};
        parameters.grbitDisabledProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT |
                                            SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
        SCH_CREDENTIALS credentials{};
        credentials.dwVersion = SCH_CREDENTIALS_VERSION;
        // Manual validation keeps the chain check out of the handshake, so that checkCertificate()
        // can time it alone; the other flag stops Schannel from looking for a client certificate
        // by itself.
        credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        credentials.cTlsParameters = 1;
        credentials.pTlsParameters = &parameters;
        TimeStamp expiry;
        find<decltype(&AcquireCredentialsHandleW)>(L"secur32.dll", "AcquireCredentialsHandleW")(
            nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
            &credentials, nullptr, nullptr, &m_credentials, &expiry);
    }

    static SOCKET connectTo(std::uint16_t port) {
        const SOCKET handle =
            find<decltype(&::socket)>(L"ws2_32.dll", "socket")(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Without this, Nagle's algorithm may hold a small record back until the previous one is
        // acknowledged, and the delay would pass for handshake or request time.
        const BOOL noDelay = TRUE;
        find<decltype(&setsockopt)>(L"ws2_32.dll", "setsockopt")(
            handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
            sizeof noDelay);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The result is not looked at here: if the connection failed, the handshake's first send
        // fails too and run() gives up there.
        find<decltype(&::connect)>(L"ws2_32.dll", "connect")(
            handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return handle;
    }

    // A short count is a failure, not a reason to go on: 300 of 517 bytes taken gives false.
    static bool sendAll(SOCKET socket, const void* bytes, unsigned long size) {
        return find<decltype(&::send)>(L"ws2_32.dll",
                                       "send")(socket, static_cast<const char*>(bytes),
                                               static_cast<int>(size), 0) == static_cast<int>(size);
    }

    // Each round gives Schannel the bytes received so far, sends the token it makes, and reads
    // from the socket only when it needs more. On success the bytes past the handshake are left in
    // m_extra; false means a failed send, a closed connection or a refusal by Schannel.
    bool handshake(SOCKET socket, CtxtHandle& context) {
        const auto initialize = find<decltype(&InitializeSecurityContextW)>(
            L"secur32.dll", "InitializeSecurityContextW");
        const auto freeBuffer =
            find<decltype(&FreeContextBuffer)>(L"secur32.dll", "FreeContextBuffer");
        const auto receive = find<decltype(&::recv)>(L"ws2_32.dll", "recv");
        // ISC_REQ_ALLOCATE_MEMORY has Schannel allocate each outgoing token, which is why out
        // starts with a null pointer and freeBuffer must follow.
        constexpr DWORD requirements = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                       ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                       ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;
        wchar_t target[] = L"api.vk.ru"; // the same name each time: Schannel's session key
        std::string received;
        bool first = true;
        for (;;) {
            // The second buffer is a slot for Schannel: it turns it into SECBUFFER_EXTRA, with the
            // count of trailing bytes it did not use. Both are set up anew each round, because the
            // call overwrites them and received may have moved in memory.
            SecBuffer in[2] = {
                {static_cast<unsigned long>(received.size()), SECBUFFER_TOKEN, received.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
            DWORD attributes = 0;
            // The first call has neither a context nor input and creates the context; the later
            // ones pass it back in along with the server's bytes.
            const SECURITY_STATUS status =
                initialize(&m_credentials, first ? nullptr : &context, target, requirements, 0, 0,
                           first ? nullptr : &inDescription, 0, &context, &outDescription,
                           &attributes, nullptr);
            first = false;
            // Sent before the status is looked at, since the call that ends with SEC_E_OK may also
            // produce the client's last message, without which the server could not finish its
            // side.
            if (out.pvBuffer != nullptr) {
                const bool sent = out.cbBuffer == 0 || sendAll(socket, out.pvBuffer, out.cbBuffer);
                freeBuffer(out.pvBuffer);
                if (!sent) {
                    return false;
                }
            }
            if (status == SEC_E_OK) {
                // The unused bytes are the tail of what was received: of 1,000 bytes with 80
                // extra, those from offset 920 on are kept. With none, m_extra is emptied, so
                // nothing stays from the connection before.
                m_extra = in[1].BufferType == SECBUFFER_EXTRA
                              ? received.substr(received.size() - in[1].cbBuffer)
                              : std::string();
                return true;
            }
            if (status == SEC_I_CONTINUE_NEEDED) {
                // The consumed part is dropped and the tail kept for the next round.
                // SEC_E_INCOMPLETE_MESSAGE changes nothing in received: Schannel wants the same
                // bytes again with more after them.
                received = in[1].BufferType == SECBUFFER_EXTRA
                               ? received.substr(received.size() - in[1].cbBuffer)
                               : std::string();
            } else if (status != SEC_E_INCOMPLETE_MESSAGE) {
                return false;
            }
            // The tail may already hold the next whole record, so it is tried before the socket is
            // read; a read here could block for bytes that have already come.
            if (status == SEC_I_CONTINUE_NEEDED && !received.empty()) {
                continue;
            }
            char buffer[16384];
            const int got = receive(socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            // Appended, not assigned: after an incomplete message the earlier part must still
            // stand in front.
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // The request, and the first bytes of the answer.
    void exchange(SOCKET socket, CtxtHandle& context) {
        SecPkgContext_StreamSizes sizes{};
        find<decltype(&QueryContextAttributesW)>(L"secur32.dll", "QueryContextAttributesW")(
            &context, SECPKG_ATTR_STREAM_SIZES, &sizes);
        // Header, request and trailer lie end to end, so one send carries the whole record. With a
        // header of 13 and a trailer of 16, for example, the request starts at 13, the trailer at
        // 74, and the string has 91 bytes, one of them spare for the NUL that sizeof counts.
        std::string message(sizes.cbHeader + sizeof request + sizes.cbTrailer, '\0');
        std::memcpy(message.data() + sizes.cbHeader, request, sizeof request - 1);
        SecBuffer buffers[4] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, message.data()},
            {sizeof request - 1, SECBUFFER_DATA, message.data() + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
             message.data() + sizes.cbHeader + sizeof request - 1},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        find<decltype(&EncryptMessage)>(L"secur32.dll", "EncryptMessage")(&context, 0, &description,
                                                                          0);
        // The sizes are summed after the encryption because EncryptMessage sets the trailer's to
        // what it really used, which may be less than the maximum reserved.
        sendAll(socket, message.data(),
                buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        // Bytes left over from the handshake count as an arrival, and the phase then ends with the
        // send. What comes is left encrypted: only the time is wanted.
        if (m_extra.empty()) {
            char buffer[16384];
            find<decltype(&::recv)>(L"ws2_32.dll", "recv")(socket, buffer, sizeof buffer, 0);
        }
    }

    // Shared by both handshakes of a run.
    CredHandle m_credentials{};
    // Written by a successful handshake() and read by the exchange() after it.
    std::string m_extra;
};

// Our own steps, in the order of a first connection, each timed alone.
std::map<std::string, double> ourSteps() {
    std::map<std::string, double> phases;
    // Never signalled here; the deadlines need one to watch. The same deadlines object then goes
    // through every step below, and an ELoadError from any of them ends the run in main.
    TStopSignal stop;
    const TFetchTarget target = FetchTargetFor(u"api.vk.ru", 443);
    TFetchDeadlines deadlines(target.Limits, stop);

    auto start = Clock::now();
    SetUpTls();
    phases["credentials"] = millisecondsSince(start);

    // As the network thread does as it starts: WinINet's settings on a thread of their own.
    start = Clock::now();
    // Starts the settings' reading; SystemProxyFor then asks for the answer, which is not used.
    // The one figure covers both, so main sets it beside the sum of the system's "proxy_settings"
    // and "wpad".
    PrepareSystemProxy();
    SystemProxyFor("api.vk.ru", 443, deadlines);
    phases["proxy_settings_and_wpad"] = millisecondsSince(start);

    // Outside the loop, so that the second connection has the first one's TLS state to draw on, as
    // the system's run has with its single credentials.
    TTlsContext context;
    for (const char* connection : {"", "reconnect_"}) {
        start = Clock::now();
        const std::vector<TIpAddress> addresses = AddressesOf(target, deadlines);
        phases[std::string(connection) + "name_lookup"] = millisecondsSince(start);
        start = Clock::now();
        TTcpSocket socket = ConnectToAny(addresses, deadlines);
        phases[std::string(connection) + "tcp"] = millisecondsSince(start);
        start = Clock::now();
        // The stream takes the socket over and lives to the end of the pass, so it is gone before
        // the reconnection begins. Its construction is counted in the handshake.
        TTlsStream tls(std::move(socket), context, target);
        tls.Handshake(deadlines);
        phases[std::string(connection) + "tls_handshake"] = millisecondsSince(start);
        if (*connection == '\0') {
            start = Clock::now();
            tls.Send(request, deadlines);
            // One call, to match the single recv in exchange().
            tls.Receive(deadlines);
            phases["request"] = millisecondsSince(start);
        }
    }
    return phases;
}

// The "name value" lines of this program run again in a fresh process with `mode`.
std::map<std::string, double> figuresOfFreshProcess(const wchar_t* mode) {
    std::map<std::string, double> phases;
    // A copy of our own, since CreateProcessW may write into the buffer it is given. The mode goes
    // last, where main looks for it.
    std::wstring commandLine = GetCommandLineW();
    commandLine += L" ";
    commandLine += mode;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // Only the write end is for the child: without this it would inherit the read end too.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return phases;
    }
    // Our copy of the write end has to go before the reading starts: while it is open the pipe
    // never reports its end, and the loop below would wait forever.
    CloseHandle(writeEnd);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // Read to the end before waiting for the process: a child that filled the pipe would block on
    // its output, and the two would wait for each other.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    std::size_t at = 0;
    // "tcp 0.412" becomes phases["tcp"] = 0.412; a line without a space is skipped. atof stops at
    // a carriage return, so text-mode line ends do no harm, and a last line without a newline is
    // still taken.
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            phases[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
        }
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return phases;
}

// For example, "tcp" with a 50 ms round trip, 1.2 and 0.8 prints "phase_tcp_50ms: 1.2 ms, Wine's
// call alone 0.8 ms", followed by the note.
void report(const char* name, int roundTrip, double ours, double system, const char* note = "") {
    std::printf("phase_%s_%dms: %.1f ms, Wine's call alone %.1f ms%s\n", name, roundTrip, ours,
                system, note);
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one round trip, because the proxy's name, the labels and the limits are all built
    // from it. The exit code is 2 for a wrong call and 1 for a run without figures; the limits are
    // only printed and do not affect it.
    if (!server.load(argc, argv) || server.roundTrips().size() != 1) {
        std::fprintf(stderr, "run through fetch_test_server.py --round-trip=MS\n");
        return 2;
    }
    const int roundTrip = server.roundTrips().front();
    const std::uint16_t port = server.port("delay-" + std::to_string(roundTrip));
    // Comes before any route is set or step of ours is taken, so that the bare calls have the
    // process to themselves.
    if (std::strcmp(argv[argc - 1], "system") == 0) {
        for (const auto& [name, value] : SystemCalls().run(port)) {
            std::printf("%s %.3f\n", name.c_str(), value);
        }
        return 0;
    }
    TFetchTestRoute route = server.route({"delay-" + std::to_string(roundTrip)});
    route.Limits = TFetchLimits{};
    if (std::strcmp(argv[argc - 1], "typed") == 0) {
        // The program's own first lookup: the warm-up starts with the first key, and Enter
        // comes once a short name is typed, some 500 ms later
        // (five keys, 100 ms apart).
        SetFetchTestRoute(route);
        PrepareFetch(u"https://api.vk.ru");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The clock starts after the pause: what the warm-up finished in that time is free, and
        // only what is left over shows in the figure.
        const auto start = Clock::now();
        FetchHttps(u"https://api.vk.ru/ok");
        std::printf("first_lookup_after_typing %.3f\n", millisecondsSince(start));
        return 0;
    }
    std::map<std::string, double> system = figuresOfFreshProcess(L"system");
    if (system.empty()) {
        std::fprintf(stderr, "the minimal program gave no figures\n");
        return 1;
    }
    std::map<std::string, double> typed = figuresOfFreshProcess(L"typed");
    // Set only once both children are done; each child works from its own command line and sees
    // nothing of this.
    SetFetchTestRoute(route);
    std::map<std::string, double> ours;
    try {
        ours = ourSteps();
    } catch (const ELoadError& error) {
        std::fprintf(stderr, "fetch failed: %s\n", error.what());
        return 1;
    }
    const double rtt = roundTrip;
    // Our DLLs load with their first call, inside the step that makes it.
    report("dll_loads", roundTrip, 0, system["dll_loads"], " (ours: within the steps below)");
    report("credentials", roundTrip, ours["credentials"], system["credentials"],
           " (ours: Schannel's first credentials, its TLS library loaded with them)");
    report("proxy_settings_and_wpad", roundTrip, ours["proxy_settings_and_wpad"],
           system["proxy_settings"] + system["wpad"]);
    std::printf("phase_proxy_settings_%dms: Wine's call alone %.1f ms\n", roundTrip,
                system["proxy_settings"]);
    std::printf("phase_wpad_%dms: Wine's call alone %.1f ms\n", roundTrip, system["wpad"]);
    report("name_lookup", roundTrip, ours["name_lookup"], system["name_lookup"],
           " (ours: the test route's literal address; Wine's: localhost)");
    report("tcp", roundTrip, ours["tcp"], system["tcp"],
           " (its round trip is paid with the first bytes)");
    const bool tls13 = system["tls_1_3"] != 0;
    // With a 50 ms round trip the limit is 2 * 50 + 10 = 110 ms for TLS 1.3 and 3 * 50 + 10 = 160
    // ms for 1.2. The version is the one the system's run negotiated.
    const int handshakeTrips = tls13 ? 2 : 3; // with TCP's
    const std::string floor =
        " (limit " + std::to_string(static_cast<int>(handshakeTrips * rtt + 10)) +
        " ms: TCP's round trip and TLS " + (tls13 ? "1.3's one" : "1.2's two") +
        ", as the system negotiated; ours holds the certificate check, which waits for the roots)";
    report("tls_handshake", roundTrip, ours["tls_handshake"], system["tls_handshake"],
           floor.c_str());
    std::printf("phase_trusted_roots_%dms: Wine's call alone %.1f ms (ours: on the system's pool "
                "from the first connection's start)\n",
                roundTrip, system["trusted_roots"]);
    std::printf("phase_certificate_check_%dms: Wine's call alone %.1f ms (ours: within the "
                "handshake's figure)\n",
                roundTrip, system["certificate_check"]);
    report("request", roundTrip, ours["request"], system["request"],
           (" (limit " + std::to_string(static_cast<int>(rtt + 5)) + " ms)").c_str());
    report("reconnect_tls_handshake", roundTrip, ours["reconnect_tls_handshake"],
           system["reconnect_tls_handshake"],
           " (the same credentials and target name: a resumed session would save a round trip)");
    std::printf("first_lookup_of_a_process_after_typing_%dms: %.1f ms (limit %.1f ms: the "
                "request's round trip, the rest done by the warm-up of the first key)\n",
                roundTrip, typed["first_lookup_after_typing"], rtt + 8);
    // Taken after all the connections have been made, so that the last version logged is that of
    // the latest handshake.
    const FetchTestServer::Log log = server.log();
    // Resumption is judged by the system's times: at 50 ms, a first handshake of 102 and a second
    // of 53 give "yes", since 53 is below 102 - 25. Half a round trip as the margin keeps small
    // variations from counting.
    std::printf("negotiated_%dms: %s; resumed: %s\n", roundTrip,
                log.tlsVersions.empty() ? "none" : log.tlsVersions.back().c_str(),
                system["reconnect_tls_handshake"] < system["tls_handshake"] - rtt / 2 ? "yes"
                                                                                      : "no");
    return 0;
}
