// SPDX-License-Identifier: MIT

#include "platform/fetch/TlsPeer.h"

#include "platform/fetch/FetchUrl.h"
#include "platform/fetch/TlsFailure.h"

std::string_view TTlsPeer::AddressBytes() const {
    if (!Address) {
        return {};
    }
    // The view points into this peer's own Address, so it must not outlive the peer. For IPv4 only
    // the first four bytes count.
    return {reinterpret_cast<const char*>(Address->Bytes.data()), Address->V6 ? 16u : 4u};
}

bool TTlsPeer::IsAddress(std::string_view entry) const {
    // Lengths are compared too: a 4-byte entry never matches an IPv6 peer.
    return Address && entry == AddressBytes();
}

TTlsPeer TlsPeerOf(const TFetchTarget& target) {
    TStringView host = target.Host;
    // "[::1]" becomes "::1", the form LiteralAddress and the name check take.
    if (host.size() > 2 && host.front() == u'[' && host.back() == u']') {
        host = host.substr(1, host.size() - 2);
    }
    TTlsPeer peer;
    peer.Name = Utf8Of(host);
    if (peer.Name.empty() || peer.Name.find('\0') != std::string::npos) {
        FailTls(TTlsFailure::ServerName);
    }
    peer.Address = LiteralAddress(host, target.Port);
    peer.SessionKey = AuthorityOf(peer.Name, target.Port);
    return peer;
}
