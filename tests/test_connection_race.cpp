// SPDX-License-Identifier: MIT

#include "platform/fetch/ConnectionRace.h"
#include "platform/fetch/HostLookup.h"

#include <doctest.h>
#include <optional>
#include <string>
#include <vector>

// Checks the order in which InterleaveFamilies returns a host's addresses. Each row's texts are
// parsed into addresses, reordered with the cap MaxAddressesTried, and mapped back to their texts
// for comparison with the expected list.
TEST_CASE("a server's addresses are tried with the families alternating, four at most") {
    struct Case {
        const char* name;
        std::vector<const char*> resolved;
        // Must be spelled exactly as in resolved, since the result is translated back into those
        // texts.
        std::vector<const char*> tried;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"IPv6 first",
         {"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
         {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
        {"IPv4 first",
         {"192.0.2.1", "192.0.2.2", "2001:db8::1"},
         {"192.0.2.1", "2001:db8::1", "192.0.2.2"}},
        {"one family: the first four, in order",
         {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"},
         {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}},
        {"capped after interleaving: the last, lone IPv4 address gets a turn",
         {"2001:db8::1", "2001:db8::2", "2001:db8::3", "2001:db8::4", "2001:db8::5", "192.0.2.1"},
         {"2001:db8::1", "192.0.2.1", "2001:db8::2", "2001:db8::3"}},
        {"an IPv4-mapped address counts as IPv4",
         {"2001:db8::1", "2001:db8::2", "::ffff:192.0.2.1"},
         {"2001:db8::1", "::ffff:192.0.2.1", "2001:db8::2"}},
    };
    for (const Case& c : cases) {
        // doctest reruns the test case and enters one subcase per run, so a failure is reported
        // under its row's name.
        SUBCASE(c.name) {
            std::vector<TIpAddress> addresses;
            for (const char* text : c.resolved) {
                const std::string ascii = text;
                const std::optional<TIpAddress> address =
                    LiteralAddress(TString(ascii.begin(), ascii.end()), 443);
                // Stops before the dereference below, and keeps addresses[i] matched to
                // c.resolved[i].
                REQUIRE(address);
                addresses.push_back(*address);
            }
            // Each address tried, named by its place among those resolved.
            std::vector<std::string> order;
            for (const TIpAddress& address : InterleaveFamilies(addresses, MaxAddressesTried)) {
                for (std::size_t i = 0; i < addresses.size(); ++i) {
                    // There is no break, so an address listed twice in a row would be named twice;
                    // the rows hold distinct ones. A returned address that was not resolved adds
                    // nothing and leaves order too short.
                    if (addresses[i] == address) {
                        order.emplace_back(c.resolved[i]);
                    }
                }
            }
            CHECK(order == std::vector<std::string>(c.tried.begin(), c.tried.end()));
        }
    }
}
