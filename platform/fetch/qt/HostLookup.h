// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Resolves a host name on a thread of its own that nothing ever waits for: a lookup that never
// answers cannot hold up the end of the program, as one in Qt's lookup pool does.
class THostLookup {
public:
    using TDone = std::function<void(const QList<QHostAddress>&)>;

    // done runs once, on the lookup's own thread, with the addresses found (none on failure),
    // unless the lookup is abandoned first.
    static std::shared_ptr<THostLookup> Start(const QString& host, TDone done);

    // Once this returns, done is not running and never will.
    void Abandon();

    struct TShared;

private:
    explicit THostLookup(std::shared_ptr<TShared> shared) : FShared(std::move(shared)) {}

    std::shared_ptr<TShared> FShared;
};
