// SPDX-License-Identifier: MIT
// Time to an answer through a worker lookup, beside the least the same answer needs in the same
// process: one GET on the calling thread with a long-lived manager, and a parse. Both go to the
// loopback server with the same trust, and the rounds alternate so that drift on a shared machine
// falls on both. --breakdown adds steps between the two, to show where the worker's time goes.

#include "bench/BenchStatistics.h"
#include "platform/core/XmlDocument.h"
#include "platform/core/qt/QtText.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/UniTh.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const TString screenName = u"durov";
const QByteArray userAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<response>\n <type>user</type>\n <object_id>1</object_id>\n</response>\n";
const TString expectedLine = u"Тип: пользователь | id: 1";

// One round's time in microseconds, or nothing when the answer was wrong: a fast wrong answer is
// no result.
using TRound = std::function<std::optional<double>()>;

struct TVariant {
    std::string Name;
    TRound Round;
    std::vector<double> Micros;
};

double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Timed over what the whole call does, set-up and tear-down included.
TRound Whole(std::function<bool()> work) {
    return [work = std::move(work)]() -> std::optional<double> {
        const auto start = Clock::now();
        if (!work()) {
            return std::nullopt;
        }
        return MicrosSince(start);
    };
}

// From Start until Terminated reads true, polling so that the moment is seen at once; the
// construction before and the join after are left out, as the window does neither while it waits.
template <class Thread, class... Arguments>
std::optional<double> UntilTerminated(std::function<bool(const Thread&)> check,
                                      Arguments&&... arguments) {
    auto thread = std::make_unique<Thread>(std::forward<Arguments>(arguments)...);
    const auto start = Clock::now();
    thread->Start();
    // Short sleeps, not a spin: the fetch now runs on the network thread, which a spinning
    // waiter would starve of a core on a small machine; the window's 1 ms timer sleeps too.
    while (!thread->Terminated()) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    const double micros = MicrosSince(start);
    if (!check(*thread)) {
        return std::nullopt;
    }
    return micros;
}

std::optional<double> WorkerLookup() {
    ready = false; // as the window does when it starts a lookup
    return UntilTerminated<TUniTh>([](const TUniTh& worker) { return worker.add1 == expectedLine; },
                                   screenName);
}

class TBareFetch {
public:
    TBareFetch(quint16 port, const QSslCertificate& ca) {
        QUrl url(ToQString(BuildResolveRequest(screenName)));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls.addCaCertificates({ca});
        FRequest.setUrl(url);
        FRequest.setSslConfiguration(tls);
        FRequest.setPeerVerifyName(QUrl(ToQString(ResolveEndpoint)).host());
    }

    bool WithManager(QNetworkAccessManager& manager) const {
        QEventLoop loop;
        std::unique_ptr<QNetworkReply> reply(manager.get(FRequest));
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        if (reply->error() != QNetworkReply::NoError) {
            return false;
        }
        TXMLDocument document;
        document.LoadFromXml(BytesOf(reply->readAll()));
        const TXmlNode& root = document.DocumentElement();
        return root.ChildNodes(u"type").Text() == u"user" &&
               root.ChildNodes(u"object_id").Text() == u"1";
    }

private:
    QNetworkRequest FRequest;
};

// The class library's LoadFromFile: the answer fetched, then parsed.
void LoadFromFile(TXMLDocument& document, const TString& address) {
    document.LoadFromXml(FetchHttps(address));
}

// The platform's fetch and parse, called from this thread (the network thread does the fetch).
bool DocumentOnThisThread() {
    TXMLDocument document;
    LoadFromFile(document, BuildResolveRequest(screenName));
    TResolveLines lines;
    InterpretAnswer(document, screenName, lines);
    return lines.add1 == expectedLine;
}

class TEmptyThread : public TThread {
protected:
    void Execute() override { Terminate(); }
};

std::optional<double> ThreadAlone() {
    return UntilTerminated<TEmptyThread>([](const TEmptyThread&) { return true; });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool breakdown = arguments.contains(QStringLiteral("--breakdown"));
    int rounds = 200;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
        at >= 0 && at + 1 < arguments.size()) {
        rounds = std::max(1, arguments[at + 1].toInt());
    }
    constexpr int warmUpRounds = 5;

    const TestCertificates certificates;
    if (!certificates.isValid()) {
        std::fprintf(stderr, "bench_lookup: could not make the test certificates with openssl\n");
        return 1;
    }
    TestHttpsServer server(certificates.trustedCertificate(), certificates.trustedKey());
    if (!server.isListening()) {
        std::fprintf(stderr, "bench_lookup: the loopback server does not listen\n");
        return 1;
    }
    server.setAnswer(ToQString(screenName), TestAnswer::xml(userAnswer));
    // The program's own limits, not the tests' short ones: only the address changes.
    routeApiTo(server.port(), certificates.ca(), TFetchLimits{});

    const TBareFetch bare(server.port(), certificates.ca());
    QNetworkAccessManager manager;

    std::vector<TVariant> variants;
    variants.push_back({"worker lookup", WorkerLookup, {}});
    variants.push_back(
        {"bare fetch and parse", Whole([&] { return bare.WithManager(manager); }), {}});
    if (breakdown) {
        variants.push_back({"bare, a manager per fetch",
                            Whole([&] {
                                QNetworkAccessManager ownManager;
                                return bare.WithManager(ownManager);
                            }),
                            {}});
        variants.push_back({"document load, this thread", Whole(DocumentOnThisThread), {}});
        variants.push_back({"thread start to Terminated", ThreadAlone, {}});
    }

    for (int round = -warmUpRounds; round < rounds; ++round) {
        for (TVariant& variant : variants) {
            std::optional<double> micros;
            std::string failure = "a wrong answer";
            try {
                micros = variant.Round();
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (!micros) {
                std::fprintf(stderr, "bench_lookup: %s: %s\n", variant.Name.c_str(),
                             failure.c_str());
                SetFetchTestRoute(std::nullopt);
                return 1;
            }
            if (round >= 0) {
                variant.Micros.push_back(*micros);
            }
        }
    }
    SetFetchTestRoute(std::nullopt);

    std::printf("%d rounds after %d warm-up rounds, microseconds\n", rounds, warmUpRounds);
    for (const TVariant& variant : variants) {
        std::printf("%-28s median %8.0f   p10 %8.0f   p90 %8.0f\n", variant.Name.c_str(),
                    Percentile(variant.Micros, 0.5), Percentile(variant.Micros, 0.1),
                    Percentile(variant.Micros, 0.9));
    }
    std::printf("ratio worker/bare: %.3f\n",
                Percentile(variants[0].Micros, 0.5) / Percentile(variants[1].Micros, 0.5));
    return 0;
}
