// SPDX-License-Identifier: MIT

#include "platform/fetch/qt/HostLookup.h"

#include <QUrl>

#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

// Runs one blocking getaddrinfo call on a detached thread and passes the distinct addresses to a
// callback. The thread and the THostLookup handle share this state, so it outlives whichever of
// them goes first. Done is called and cleared under Mutex, so Abandon waits for a running
// callback, and a callback that abandons its own lookup would deadlock.
struct THostLookup::TShared {
    std::mutex Mutex;
    TDone Done;
};

std::shared_ptr<THostLookup> THostLookup::Start(const QString& host, TDone done) {
    auto shared = std::make_shared<TShared>();
    shared->Done = std::move(done);
    const QByteArray name = QUrl::toAce(host);
    std::thread([shared, name] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        QList<QHostAddress> addresses;
        // A name that toAce rejects comes back empty and skips the lookup, but the callback still
        // runs, with no addresses.
        if (!name.isEmpty() && getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
            for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
                const QHostAddress address(entry->ai_addr);
                if (!address.isNull() && !addresses.contains(address)) {
                    addresses.append(address);
                }
            }
            freeaddrinfo(found);
        }
        std::lock_guard lock(shared->Mutex);
        if (shared->Done) {
            shared->Done(addresses);
            shared->Done = nullptr;
        }
    }).detach();
    return std::shared_ptr<THostLookup>(new THostLookup(std::move(shared)));
}

void THostLookup::Abandon() {
    std::lock_guard lock(FShared->Mutex);
    FShared->Done = nullptr;
}
