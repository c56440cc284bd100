// SPDX-License-Identifier: MIT

#include "platform/fetch/ConnectionRace.h"

#include "platform/core/Exceptions.h"

#include <optional>
#include <string>

// Turns a host, or a target's endpoints, into a short list of addresses and races TCP connections
// to them. A literal host is used directly, while looked-up addresses and endpoints go through the
// interleaving, which also caps their number. ConnectToAny starts the attempts in list order,
// leaves the slow ones running beside the later ones and returns the first that connects.
std::vector<TIpAddress> InterleaveFamilies(const std::vector<TIpAddress>& addresses,
                                           std::size_t max) {
    std::vector<TIpAddress> first, second;
    // front() is reached only inside the loop, so an empty list gives an empty order.
    for (const TIpAddress& address : addresses) {
        (address.TravelsOverIpv4() == addresses.front().TravelsOverIpv4() ? first : second)
            .push_back(address);
    }
    std::vector<TIpAddress> order;
    // With four IPv6 addresses a b c d, then an IPv4 address e and a `max` of 4, the order is a e
    // b c: the shorter list simply runs out. `max` is tested again between the two pushes, as it
    // may be odd.
    for (std::size_t i = 0; order.size() < max && (i < first.size() || i < second.size()); ++i) {
        if (i < first.size()) {
            order.push_back(first[i]);
        }
        if (i < second.size() && order.size() < max) {
            order.push_back(second[i]);
        }
    }
    return order;
}

std::vector<TIpAddress> AddressesOf(TStringView host, std::uint16_t port,
                                    const TFetchDeadlines& deadlines) {
    if (const std::optional<TIpAddress> literal = LiteralAddress(host, port)) {
        return {*literal};
    }
    return InterleaveFamilies(LookUpHost(host, port, deadlines), MaxAddressesTried);
}

// Endpoints replace the lookup of ConnectHost altogether. One that is no literal is skipped; if
// none is left, the list is empty and ConnectToAny throws.
std::vector<TIpAddress> AddressesOf(const TFetchTarget& target, const TFetchDeadlines& deadlines) {
    if (target.ConnectEndpoints.empty()) {
        return AddressesOf(target.ConnectHost, target.ConnectPort, deadlines);
    }
    std::vector<TIpAddress> addresses;
    for (const TFetchEndpoint& endpoint : target.ConnectEndpoints) {
        if (const std::optional<TIpAddress> literal =
                LiteralAddress(endpoint.Address, endpoint.Port)) {
            addresses.push_back(*literal);
        }
    }
    return InterleaveFamilies(addresses, MaxAddressesTried);
}

// Each pass starts an attempt that is due, or else waits until one settles or the next is due. If
// no attempt settles, starts come at 0, 250 and 500 ms and so on.
TTcpSocket ConnectToAny(const std::vector<TIpAddress>& addresses,
                        const TFetchDeadlines& deadlines) {
    using TClock = TFetchDeadlines::TClock;
    std::vector<TTcpSocket> attempts; // still connecting
    std::size_t next = 0;
    auto nextStart = TClock::now();
    std::string lastError = "no address to connect to";

    for (;;) {
        // Asked on every pass, because a pass that starts an attempt never gets to the wait.
        if (deadlines.Stop().Raised()) {
            deadlines.FailWait();
        }
        if (next < addresses.size() && TClock::now() >= nextStart) {
            try {
                attempts.push_back(TTcpSocket::StartConnect(addresses[next++]));
                nextStart = TClock::now() + AttemptDelay;
            } catch (const ELoadError& error) {
                lastError = error.what();
                nextStart = TClock::now(); // nothing is on its way: the next goes at once
            }
            continue;
        }
        if (attempts.empty()) {
            // Only a failure empties the list once an attempt was made, and it sets `nextStart` to
            // now, so the next pass starts the next address.
            if (next < addresses.size()) {
                continue;
            }
            throw ELoadError(TextOfAscii(lastError));
        }
        // Built anew on each pass, since adding or erasing an attempt may move the others and
        // leave old pointers dangling. The order is that of `attempts`, so the index returned fits
        // both.
        std::vector<TTcpSocket*> waiting;
        for (TTcpSocket& attempt : attempts) {
            waiting.push_back(&attempt);
        }
        // While addresses remain, the wait ends in time to start the next; after the last one only
        // the deadlines end it.
        const TClock::time_point until = next < addresses.size() ? nextStart : deadlines.End();
        const std::optional<std::size_t> done =
            TTcpSocket::WaitForConnect(waiting, until, deadlines);
        if (!done) {
            if (deadlines.Passed()) {
                deadlines.FailWait();
            }
            continue; // time for the next attempt
        }
        // A settled attempt may have failed as well as connected; no text here means connected.
        if (std::optional<std::string> failure = attempts[*done].ConnectOutcome()) {
            lastError = std::move(*failure);
            attempts.erase(attempts.begin() + static_cast<std::ptrdiff_t>(*done));
            nextStart = TClock::now(); // any attempt that fails lets the next one go
            continue;
        }
        return std::move(attempts[*done]); // the other attempts close with the vector
    }
}
