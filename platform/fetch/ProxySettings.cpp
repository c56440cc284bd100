// SPDX-License-Identifier: MIT

#include "platform/fetch/ProxySettings.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/fetch/AddressText.h"
#include "platform/fetch/FetchUrl.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Turns proxy settings held as text into the proxy an https request goes through, or into none.
// WinInetProxyForHttps and FirstUsableProxy each pick an entry from a list and hand it to
// ParseProxyAddress, while NoProxyExempts and BypassListExempts tell whether a host is to be
// reached without the proxy. std::nullopt means that no proxy applies; a setting that names one
// this code cannot use throws ELoadError through this function instead, so it is not mistaken for
// a direct connection. No state is kept between calls.
[[noreturn]] void FailUnusable(TStringView why) {
    throw ELoadError(TString(u"the system's proxy setting cannot be used: ") + TString(why));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and does
// not throw.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view WithoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// An address as 16 bytes, IPv4 in the first four.
struct TAddress {
    bool V6 = false;
    std::array<std::uint8_t, 16> Bytes{};

    // Compares the family and all 16 bytes, so an IPv4 address relies on its twelve unused bytes
    // staying zero.
    bool operator==(const TAddress&) const = default;
};

std::optional<TAddress> ReadAddress(std::string_view text) {
    TAddress address;
    // A colon cannot occur in an IPv4 address, so it alone picks the reader. A host name yields
    // std::nullopt, which callers use to tell names from addresses.
    if (text.find(':') != std::string_view::npos) {
        address.V6 = true;
        return ReadIpv6(text, address.Bytes) ? std::optional(address) : std::nullopt;
    }
    return ReadIpv4(text, address.Bytes.data()) ? std::optional(address) : std::nullopt;
}

// The caller has already found a slash in `cidr`. An entry that does not parse, or is of the other
// family, matches nothing rather than failing.
bool InRange(const TAddress& address, std::string_view cidr) {
    const auto slash = cidr.find('/');
    const auto network = ReadAddress(cidr.substr(0, slash));
    // The prefix length is bounded by the address's own family; more than 128 bits would index
    // past the 16 bytes below.
    const auto bits = ReadDecimal(cidr.substr(slash + 1), address.V6 ? 128 : 32);
    if (!network || network->V6 != address.V6 || !bits) {
        return false;
    }
    for (unsigned bit = 0; bit < *bits; ++bit) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((address.Bytes[bit / 8] & mask) != (network->Bytes[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a percent sign in the last two places fails
        // too. "%3A" gives 3 * 16 + 10 = 58, a colon.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            FailUnusable(u"a stray percent sign in its user or password");
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// `*` for any run of characters; both sides lower-cased already.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes after
            // it. For "*.b" on "a.b.b", the first ".b" uses up the pattern with text left over, so
            // the star grows until it covers "a.b" and the second ".b" ends both. Earlier stars
            // never need revisiting.
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run; any other character left over means the text was
    // too short.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool IsLoopback(std::string_view host) {
    if (host == "localhost") {
        return true;
    }
    const auto address = ReadAddress(host);
    if (!address) {
        return false;
    }
    if (!address->V6) {
        return address->Bytes[0] == 127;
    }
    std::array<std::uint8_t, 16> loopback{};
    loopback[15] = 1;
    return address->Bytes == loopback;
}

} // namespace

std::optional<TProxyServer> ParseProxyAddress(std::string_view address, std::uint16_t defaultPort) {
    std::string_view rest = Trimmed(address);
    if (rest.empty()) {
        return std::nullopt;
    }
    if (const auto schemeEnd = rest.find("://"); schemeEnd != std::string_view::npos) {
        const auto scheme = LoweredAscii(rest.substr(0, schemeEnd));
        if (scheme == "https") {
            FailUnusable(u"TLS to the proxy is not supported");
        }
        if (scheme != "http") {
            FailUnusable(u"only HTTP proxies are supported");
        }
        rest.remove_prefix(schemeEnd + 3);
    }
    // The path goes before the search for '@', so an '@' in the path is not read as the end of
    // credentials. A '/', '?' or '#' in a password must therefore be percent-encoded.
    rest = rest.substr(0, rest.find_first_of("/?#"));

    TProxyServer server;
    server.Port = defaultPort;
    // The last '@' ends the credentials and the first colon splits them: "u:p:q@host" gives user
    // "u" and password "p:q".
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const auto userInformation = rest.substr(0, at);
        const auto colon = userInformation.find(':');
        const auto user = PercentDecoded(userInformation.substr(0, colon));
        const auto password = colon == std::string_view::npos
                                  ? std::string()
                                  : PercentDecoded(userInformation.substr(colon + 1));
        // Only a decoded %3A can put a colon here. Joined with the password below, it would move
        // the point where user and password divide.
        if (user.find(':') != std::string::npos) {
            FailUnusable(u"a colon in its user name");
        }
        if (!user.empty() || !password.empty()) {
            server.Credentials = user + ":" + password;
        }
        rest.remove_prefix(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            FailUnusable(u"an unclosed bracket in its address");
        }
        server.Host = rest.substr(1, close - 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            FailUnusable(u"text after its address's bracket");
        }
        hasPort = !after.empty();
        portText = hasPort ? after.substr(1) : after;
        std::array<std::uint8_t, 16> bytes{};
        if (!ReadIpv6(server.Host, bytes)) {
            FailUnusable(u"no IPv6 address in its brackets");
        }
    } else {
        const auto colon = rest.find(':');
        server.Host = rest.substr(0, colon);
        hasPort = colon != std::string_view::npos;
        portText = hasPort ? rest.substr(colon + 1) : std::string_view();
        if (server.Host.empty() ||
            !std::all_of(server.Host.begin(), server.Host.end(), IsNameCharacter)) {
            FailUnusable(u"no host name in its address");
        }
        server.Host = LoweredAscii(server.Host);
    }
    // A colon with nothing after it, as in "proxy:", keeps the default port.
    if (hasPort && !portText.empty()) {
        const auto port = ReadDecimal(portText, 65535);
        if (!port || *port == 0) {
            FailUnusable(u"no port in its address");
        }
        server.Port = static_cast<std::uint16_t>(*port);
    }
    return server;
}

bool NoProxyExempts(std::string_view noProxy, std::string_view host) {
    std::string name = LoweredAscii(WithoutBrackets(host));
    // A fully qualified "example.com." is the same host as "example.com"; the entries below lose
    // their final dot as well.
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    const auto address = ReadAddress(name);
    for (const auto entry : SplitEntries(noProxy, ", \t\r\n")) {
        if (entry == "*") {
            return true;
        }
        std::string pattern = LoweredAscii(WithoutBrackets(entry));
        // An address is compared by its bytes, so different spellings of one IPv6 address match,
        // and it is never tested as a name suffix.
        if (address) {
            if (pattern.find('/') != std::string::npos ? InRange(*address, pattern)
                                                       : ReadAddress(pattern) == address) {
                return true;
            }
            continue;
        }
        if (!pattern.empty() && pattern.front() == '.') {
            pattern.erase(0, 1);
        }
        if (!pattern.empty() && pattern.back() == '.') {
            pattern.pop_back();
        }
        if (pattern.empty()) {
            continue;
        }
        if (name == pattern ||
            (name.size() > pattern.size() &&
             name.compare(name.size() - pattern.size(), pattern.size(), pattern) == 0 &&
             name[name.size() - pattern.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

bool BypassListExempts(std::string_view bypassList, std::string_view host, std::uint16_t port) {
    const std::string name = LoweredAscii(WithoutBrackets(host));
    const bool v6 = name.find(':') != std::string::npos;
    const std::string withPort = AuthorityOf(name, port);
    bool loopbackBypassed = true;
    for (const auto entry : SplitEntries(bypassList, "; \t\r\n")) {
        std::string pattern = LoweredAscii(entry);
        // Only switches off the implicit loopback exemption at the end, so its place in the list
        // does not matter; another entry can still exempt a loopback host.
        if (pattern == "<-loopback>") {
            loopbackBypassed = false;
            continue;
        }
        if (pattern == "<local>") {
            // A local name is one without a dot; an IPv6 address has none either, so it is
            // excluded explicitly.
            if (name.find('.') == std::string::npos && !v6) {
                return true;
            }
            continue;
        }
        if (const auto schemeEnd = pattern.find("://"); schemeEnd != std::string::npos) {
            if (pattern.compare(0, schemeEnd, "https") != 0) {
                continue; // for another scheme's requests
            }
            pattern.erase(0, schemeEnd + 3);
        }
        // Trying both forms lets an entry name the host alone or tie it to one port.
        if (WildcardMatches(pattern, name) || WildcardMatches(pattern, withPort)) {
            return true;
        }
    }
    return loopbackBypassed && IsLoopback(name);
}

std::optional<TProxyServer> WinInetProxyForHttps(std::string_view proxyServer) {
    std::optional<std::string_view> forHttps;
    std::optional<std::string_view> forEvery;
    bool socks = false;
    bool perScheme = false;
    for (const auto entry : SplitEntries(proxyServer, "; \t\r\n")) {
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // Keeps the first entry without a scheme; later ones are ignored.
            forEvery = forEvery.value_or(entry);
            continue;
        }
        perScheme = true;
        const auto scheme = LoweredAscii(entry.substr(0, equals));
        if (scheme == "https" && !forHttps) {
            forHttps = entry.substr(equals + 1);
        } else if (scheme == "socks") {
            socks = true;
        }
    }
    // An https entry wins over a general one wherever each stands in the list. An empty "https="
    // still counts and yields no proxy.
    if (forHttps) {
        return ParseProxyAddress(*forHttps, WinInetDefaultProxyPort);
    }
    if (forEvery) {
        return ParseProxyAddress(*forEvery, WinInetDefaultProxyPort);
    }
    // With only a SOCKS proxy to offer, going direct would bypass the setting, so this fails. A
    // list with just "http=" entries says nothing about https and gives std::nullopt.
    if (perScheme && socks) {
        FailUnusable(u"only HTTP proxies are supported");
    }
    return std::nullopt;
}

std::optional<TProxyServer> FirstUsableProxy(const std::vector<std::string>& proxies) {
    for (const auto& proxy : proxies) {
        const auto lowered = LoweredAscii(proxy);
        // The list is in order of preference: a direct entry ends the search, even if a proxy
        // follows it.
        if (StartsWith(lowered, "direct://")) {
            return std::nullopt;
        }
        if (StartsWith(lowered, "http://")) {
            try {
                return ParseProxyAddress(proxy);
            } catch (const ELoadError&) {
                continue; // the next may serve
            }
        }
    }
    // An empty list means a direct connection, whereas a list whose entries were all passed over
    // is a failure.
    if (proxies.empty()) {
        return std::nullopt;
    }
    FailUnusable(u"only HTTP proxies are supported");
}
