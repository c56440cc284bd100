// SPDX-License-Identifier: MIT

#include "platform/fetch/FetchUrl.h"

#include <vector>

namespace {

// Takes https addresses apart into host, port and request target, and resolves a redirect's
// reference against an address already parsed. ParseHttpsUrl checks the characters of the whole
// text first, then cuts off scheme, fragment, authority and port in turn, refusing the address at
// the first part that does not fit. ResolveReference returns text and not a parsed address: the
// scheme, host and port it passes on are left for a parse of the result to judge.
bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Visible ASCII, each percent sign before two hex digits.
bool IsValidReference(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
        // Both digits must lie within the text: in a%4 the sign is at 1 and the size is 3, so it
        // is refused before anything past the end is read.
        if (c == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

// Neither % nor @ is among them, so an escaped host or a user name before the host is refused.
bool IsHostCharacter(char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// scheme ":" — the scheme, lower-cased, or empty when the reference has none.
std::string SchemeOf(std::string_view reference) {
    if (reference.empty() || !IsAlpha(reference[0])) {
        return {};
    }
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':') {
            std::string scheme;
            for (const char s : reference.substr(0, i)) {
                scheme += LowerAscii(s);
            }
            return scheme;
        }
        // A slash, question mark or hash before the colon ends the search: in a/b:c the colon
        // belongs to the path.
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

// RFC 3986, 5.2.4.
std::string WithoutDotSegments(std::string_view path) {
    // The path must begin with a slash, which is skipped unchecked. Kept segments act as a stack
    // that each `..` pops: /a/b/../c holds a and b, drops b, adds c and gives /a/c.
    std::vector<std::string_view> segments;
    std::size_t at = 1; // past the leading slash
    bool trailingSlash = false;
    // Equality is let in for the empty segment after a final slash: /a/ yields a and an empty one,
    // which puts the slash back.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view segment = path.substr(at, end - at);
        // Reset for each segment, since only a dot segment at the very end leaves a slash behind
        // it.
        trailingSlash = false;
        if (segment == "..") {
            // Above the root there is nothing to drop: /../a gives /a.
            if (!segments.empty()) {
                segments.pop_back();
            }
            trailingSlash = true;
        } else if (segment == ".") {
            trailingSlash = true;
        } else {
            segments.push_back(segment);
        }
        at = end + 1;
    }
    std::string result;
    for (const std::string_view segment : segments) {
        result += '/';
        result += segment;
    }
    // /a/b/.. becomes /a/ and not /a, as it names the directory; /.. leaves no segments and
    // becomes the slash alone.
    if (trailingSlash || result.empty()) {
        result += '/';
    }
    return result;
}

std::string Authority(const TFetchUrl& url) {
    return url.HostHeader();
}

} // namespace

// Any colon marks the host as IPv6, so it must come without brackets or port. The port is written
// even when it is 443, unlike in HostHeader.
std::string AuthorityOf(std::string_view host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string_view::npos;
    std::string authority = v6 ? "[" + std::string(host) + "]" : std::string(host);
    return authority + ':' + std::to_string(port);
}

std::string TFetchUrl::HostHeader() const {
    if (Port != 443) {
        return AuthorityOf(Host, Port);
    }
    return Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
}

std::optional<TFetchUrl> ParseHttpsUrl(TStringView address) {
    std::string text;
    for (const char16_t unit : address) {
        // Tested before the cast, which would keep only the low byte and turn U+0141 into the
        // letter A.
        if (unit >= 0x80) {
            return std::nullopt;
        }
        text += static_cast<char>(unit);
    }
    if (!IsValidReference(text) || SchemeOf(text) != "https" || text.compare(5, 3, "://") != 0) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(text).substr(8);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        rest = rest.substr(0, hash);
    }
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view target = rest.substr(authorityEnd);

    TFetchUrl url;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) {
            return std::nullopt;
        }
        // Only the characters are checked here, not whether they form an address. A zone is
        // refused by its percent sign.
        for (const char c : authority.substr(1, close - 1)) {
            if (!IsHex(c) && c != ':' && c != '.') {
                return std::nullopt;
            }
            url.Host += LowerAscii(c);
        }
        authority.remove_prefix(close + 1);
        if (!authority.empty() && !authority.starts_with(':')) {
            return std::nullopt;
        }
        port = authority.empty() ? std::string_view() : authority.substr(1);
        // A colon with nothing after it leaves `port` as empty as no colon at all, so it is
        // refused by the authority's size.
        if (authority.size() == 1) {
            return std::nullopt;
        }
    } else {
        const std::size_t colon = authority.find(':');
        for (const char c : authority.substr(0, colon)) {
            if (!IsHostCharacter(c)) {
                return std::nullopt;
            }
            url.Host += LowerAscii(c);
        }
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    }
    // Five digits at most keep the sum below at 99999, far from overflow. Leading zeros pass
    // within that length: 00443 is 443.
    if (url.Host.empty() || port.size() > 5) {
        return std::nullopt;
    }
    if (!port.empty()) {
        unsigned value = 0;
        for (const char c : port) {
            if (!IsDigit(c)) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) {
            return std::nullopt;
        }
        url.Port = static_cast<std::uint16_t>(value);
    }
    // The path is never empty: "/" stands for none, also before a query.
    url.Target.clear();
    if (!target.starts_with('/')) {
        url.Target.push_back('/');
    }
    url.Target.append(target.data(), target.size());
    return url;
}

// The order of the cases matters: a scheme comes before everything, and // must be tested before
// the single slash that it also begins with.
std::optional<std::string> ResolveReference(const TFetchUrl& base, std::string_view location) {
    if (location.empty() || !IsValidReference(location)) {
        return std::nullopt;
    }
    // Returned whatever the scheme is, http too; ParseHttpsUrl is what refuses it.
    if (!SchemeOf(location).empty()) {
        return std::string(location);
    }
    if (location.starts_with("//")) {
        return "https:" + std::string(location);
    }
    const std::string origin = "https://" + Authority(base);
    const std::string_view target = base.Target;
    const std::string_view basePath = target.substr(0, std::min(target.find('?'), target.size()));
    if (location.starts_with('/')) {
        // Only the path loses its dot segments; dots in the query or the fragment stay as they
        // are.
        const std::size_t end = std::min(location.find_first_of("?#"), location.size());
        return origin + WithoutDotSegments(location.substr(0, end)) +
               std::string(location.substr(end));
    }
    // A fragment alone keeps the base's query; a query replaces it.
    if (location.starts_with('#')) {
        return origin + std::string(target) + std::string(location);
    }
    if (location.starts_with('?')) {
        return origin + std::string(basePath) + std::string(location);
    }
    const std::size_t end = std::min(location.find_first_of("?#"), location.size());
    // The base path is kept up to its last slash: /a/b?x with c/../d merges to /a/c/../d and ends
    // as /a/d.
    const std::string merged = std::string(basePath.substr(0, basePath.rfind('/') + 1)) +
                               std::string(location.substr(0, end));
    return origin + WithoutDotSegments(merged) + std::string(location.substr(end));
}
