// SPDX-License-Identifier: MIT

#include "platform/fetch/ProxyTunnel.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/FetchUrl.h"

namespace {

// As for a server's header: a proxy may send anything, so its answer is capped too.
constexpr std::size_t MaxAnswerBytes = 64 * 1024;

std::string Authority(const TFetchTarget& target) {
    return AuthorityOf(Utf8Of(target.Host), target.Port);
}

// The status of the answer's status line, "HTTP/1.x SSS ...", or 0 when it is none.
int StatusOf(std::string_view answer) {
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.") || answer[8] != ' ') {
        return 0;
    }
    int status = 0;
    for (const char digit : answer.substr(9, 3)) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        status = status * 10 + (digit - '0');
    }
    return answer.size() == 12 || answer[12] == ' ' || answer[12] == '\r' || answer[12] == '\n'
               ? status
               : 0;
}

} // namespace

std::string Base64Of(std::string_view bytes) {
    constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        for (const int shift : {18, 12, 6, 0}) {
            text += Alphabet[(group >> shift) & 0x3F];
        }
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        text += Alphabet[(group >> 18) & 0x3F];
        text += Alphabet[(group >> 12) & 0x3F];
        text += left == 2 ? Alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

std::string ConnectRequest(const TProxyServer& proxy, const TFetchTarget& target) {
    const std::string authority = Authority(target);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                          "\r\nUser-Agent: Quorbel/" QUORBEL_VERSION "\r\n";
    if (proxy.Credentials) {
        request += "Proxy-Authorization: Basic " + Base64Of(*proxy.Credentials) + "\r\n";
    }
    return request + "\r\n";
}

void OpenTunnel(TTcpSocket& socket, const TProxyServer& proxy, const TFetchTarget& target,
                const TFetchDeadlines& deadlines) {
    if (!socket.SendAll(ConnectRequest(proxy, target), deadlines)) {
        FailLoad("the proxy closed the connection");
    }
    // Read up to the answer's empty line and not a byte beyond: what follows is the server's. A
    // line may end in a line feed alone, as HTTP lets a reader take it; waiting for a CR LF that
    // never comes would hold the fetch until its idle deadline.
    std::string answer;
    while (!answer.ends_with("\n\n") && !answer.ends_with("\n\r\n")) {
        if (answer.size() >= MaxAnswerBytes) {
            FailLoad("the proxy's answer is too long");
        }
        char byte = 0;
        const int received = socket.ReceiveSome(&byte, 1);
        if (received == TTcpSocket::WouldBlock) {
            socket.WaitReadable(deadlines);
            continue;
        }
        if (received == 0) {
            FailLoad("the proxy closed the connection");
        }
        answer += byte;
    }
    const int status = StatusOf(answer);
    if (status == 407) {
        FailLoad(proxy.Credentials ? "the proxy did not take its credentials"
                                   : "the proxy asks for credentials");
    }
    if (status < 200 || status > 299) {
        FailLoad(status == 0
                     ? "the proxy's answer is not HTTP"
                     : "the proxy refused the connection (status " + std::to_string(status) + ")");
    }
}
