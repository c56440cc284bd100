// SPDX-License-Identifier: MIT
// The fetch layer as a user meets it, each figure beside its target, from one run without
// arguments: lookups through a loopback delay proxy at 20 and 80 ms round trips (a repeat, the
// first after a warm-up, a cold first one, a cold first one past a first address that hangs, the
// program's old way with Qt's manager as a yardstick), all in alternated rounds; the worker beside
// the same client used directly; idle wake-ups with a kept connection; hostile servers (peak memory
// growth, time to a failed load, the 60 s total deadline); the worst 64 KiB document for the XML
// reader. Runs that must start from a fresh process re-run this program with a private argument,
// or, for the first lookup of a process, run bench_first_lookup.

#include "bench/BenchStatistics.h"
#include "bench/DelayProxy.h"
#include "bench/WorkerLookup.h"
#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "platform/core/qt/QtText.h"
#include "platform/fetch/ConnectionRace.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/fetch/HttpsClient.h"
#include "resolver/UniTh.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const TString screenName = u"durov";
const QByteArray userAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<response>\n <type>user</type>\n <object_id>1</object_id>\n</response>\n";
// A lookup counts only when its second line equals this one, so it must match the type and id in
// userAnswer; a fast wrong answer then ends the measurement instead of improving a median.
const TString expectedLine = u"Тип: пользователь | id: 1";

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Prints the figure beside its limit but does not compare the two: a missed limit leaves the exit
// code alone. The limit is text so that it can also read "none" or "60 +- 1".
void Report(const char* name, double value, const char* unit, const std::string& limit) {
    std::printf("%s: %.3f %s (limit %s %s)\n", name, value, unit, limit.c_str(), unit);
    // Into a pipe or a file stdout is fully buffered, and a run takes over a minute; the flush
    // lets each figure appear when it is known.
    std::fflush(stdout);
}

// Two decimals, so that a limit of 23 reads "23.00"; std::to_string would print six.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The highest resident set of the process so far, which on Linux comes in KiB. It does not sink
// when memory is freed, so a second case in the same process could hide below the peak of the
// first; hence one process for each hostile case.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Voluntary and involuntary switches of all threads of the process together, so wake-ups of a
// network thread are counted as well as those of the caller.
long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Keeps this thread's events running while it waits, unlike a sleep. The timer is precise because
// Qt's default coarse timers may be off by 5 percent, which would be 150 ms in a 3 s spell.
void RunEventLoopFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<double> WorkerLookup(const TString& name = screenName) {
    return TimedWorkerLookup(name, expectedLine);
}

// The same client, used directly on this thread: fetch, parse, interpret.
std::optional<double> BareLookup(THttpsClient& client) {
    // The clock covers building the request, the fetch, the parse and the interpretation, the work
    // a worker lookup has to do too, so that the worker/bare ratio shows the cost of the worker
    // itself.
    const auto start = Clock::now();
    std::string body;
    try {
        body = client.Get(BuildResolveRequest(screenName), std::nullopt,
                          std::chrono::steady_clock::now());
    } catch (const ELoadError&) {
        return std::nullopt;
    }
    TXMLDocument document;
    document.LoadFromXml(body);
    TResolveLines lines;
    InterpretAnswer(document, screenName, lines);
    // Read before the comparison, so that checking the answer adds nothing to the time.
    const double millis = MillisSince(start);
    return lines.add1 == expectedLine ? std::optional(millis) : std::nullopt;
}

// The program's former way: one GET with Qt's manager, through the same route and trust.
std::optional<double> ManagerLookup(QNetworkAccessManager& manager, quint16 port,
                                    const QSslCertificate& ca) {
    QUrl url(ToQString(BuildResolveRequest(screenName)));
    // Only host and port change; the path and query stay those of the real request.
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates({ca});
    request.setSslConfiguration(tls);
    request.setPeerVerifyName(QUrl(ToQString(ResolveEndpoint)).host());
    // Building the URL and the TLS configuration stays outside the measured time; connecting,
    // where the manager has no open connection, falls inside it.
    const auto start = Clock::now();
    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        return std::nullopt;
    }
    TXMLDocument document;
    document.LoadFromXml(ViewOf(body));
    TResolveLines lines;
    InterpretAnswer(document, screenName, lines);
    return lines.add1 == expectedLine ? std::optional(MillisSince(start)) : std::nullopt;
}

// Paths through which a child process gets the parent's certificates. The field order matters:
// main fills the struct by position from the arguments.
struct TFiles {
    QString Ca, Certificate, Key;
};

// Writes the CA, the server certificate and its private key as PEM files. QTemporaryDir deletes
// its directory when destroyed, so dir has to outlive every child that reads these paths; Main
// keeps it until it returns.
TFiles WriteCertificates(const QTemporaryDir& dir, const TestCertificates& certificates) {
    TFiles files{dir.filePath("ca.pem"), dir.filePath("server.pem"), dir.filePath("key.pem")};
    auto write = [](const QString& path, const QByteArray& pem) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(pem) == pem.size();
    };
    write(files.Ca, certificates.ca().toPem());
    write(files.Certificate, certificates.trustedCertificate().toPem());
    write(files.Key, certificates.trustedKey().toPem());
    return files;
}

// A file that does not open gives a null certificate, not an error.
QSslCertificate ReadCertificate(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
}

// A PEM key is read for a stated algorithm, so this works for elliptic-curve keys alone; a change
// of key type in the test certificates has to be repeated here.
QSslKey ReadKey(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QSslKey(file.readAll(), QSsl::Ec) : QSslKey();
}

// ---- runs in a fresh process -------------------------------------------------------------

struct THostileCase {
    const char* Name;
    TestAnswer Answer;
};

// The index into this list is what passes between processes: Main sends a number and the child
// builds the same list to look it up. The order also counts, as Main picks the case for the 60 s
// deadline as the last but one. Put new cases before the two dripped ones.
std::vector<THostileCase> HostileCases() {
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // The two HTTP/2 byte strings are given with their lengths, 9 and 17, because they contain
    // zero bytes, at which a QByteArray made from a plain C string would end.
    std::vector<THostileCase> cases = {
        {"status line without end", TestAnswer::flood("HTTP/1.1 200 ", "a")},
        {"header field without end", TestAnswer::flood(ok + "X-A: ", "a")},
        {"header lines without end", TestAnswer::flood(ok, "X-A: 1\r\n")},
        {"interim answers without end",
         TestAnswer::flood({}, "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n")},
        {"1-byte chunks without end", TestAnswer::flood(chunked, "1\r\nx\r\n")},
        {"close-delimited body without end", TestAnswer::flood(ok + "\r\n<r>", "x")},
        {"declared length, endless body",
         TestAnswer::flood(ok + "Content-Length: 65536\r\n\r\n<r>", "x")},
        {"invalid chunk size", TestAnswer::raw(chunked + "zz\r\n<r/>\r\n0\r\n\r\n")},
        {"overflowing chunk size",
         TestAnswer::raw(chunked + "ffffffffffffffffffff\r\n<r/>\r\n0\r\n\r\n")},
        {"chunk without its CRLF", TestAnswer::raw(chunked + "4\r\n<r/>0\r\n\r\n")},
        {"two different lengths",
         TestAnswer::raw(ok + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n<r/>")},
        {"no content", TestAnswer::raw("HTTP/1.1 204 No Content\r\n\r\n<r/>")},
        {"HTTP/2 SETTINGS and PING frames",
         TestAnswer::flood(QByteArray("\0\0\0\4\0\0\0\0\0", 9), QByteArray("\0\0\x08\x06\0\0\0\0\0"
                                                                           "12345678",
                                                                           17))},
        {"XML of 100 000 attributes", TestAnswer::flood(ok + "\r\n<r", " a=''")},
    };
    // The same bytes as the flooded case, but slowly. An interval of 50 ms is far below the idle
    // limit of 1.5 s, so data keeps arriving in time and it takes the total deadline to end the
    // load.
    TestAnswer dripChunks = TestAnswer::flood(chunked, "1\r\nx\r\n");
    dripChunks.dripIntervalMs = 50;
    cases.push_back({"1-byte chunks dripped", dripChunks});
    TestAnswer dripHeader = TestAnswer::flood(ok, "X-A: 1\r\n");
    dripHeader.dripIntervalMs = 50;
    cases.push_back({"header lines dripped", dripHeader});
    return cases;
}

// One hostile answer after one sound one: prints whether it failed, its time and the growth of
// the process's peak memory.
int HostileChild(int index, const TFiles& files, bool productionLimits) {
    // The server lives in this child, so the memory it takes while sending counts towards the
    // reported growth as well.
    TestHttpsServer server(ReadCertificate(files.Certificate), ReadKey(files.Key));
    server.setAnswer(ToQString(screenName), TestAnswer::xml(userAnswer));
    const THostileCase hostile = HostileCases().at(static_cast<std::size_t>(index));
    server.setAnswer(QStringLiteral("hostile"), hostile.Answer);
    routeApiTo(server.port(), ReadCertificate(files.Ca),
               productionLimits ? TFetchLimits{} : shortTestLimits());
    // The sound lookup comes first so that loading the TLS backend and opening the first
    // connection are already in the peak read below; otherwise they would be charged to the
    // hostile answer.
    if (!WorkerLookup()) {
        return 1;
    }
    const long before = PeakKiB();
    // Cleared before each worker, as RunWorkerLookup does. The steps are written out here because
    // TimedWorkerLookup gives no time for a failed lookup, and a failure is what is timed.
    ready = false;
    TUniTh worker(u"hostile");
    const auto start = Clock::now();
    worker.Start();
    while (!worker.Terminated()) {
        std::this_thread::sleep_for(1ms);
    }
    const double millis = MillisSince(start);
    // A failed load is recognised by both result lines having stayed empty.
    const bool failed = worker.add.empty() && worker.add1.empty();
    // Three fields separated by spaces: failed (1 or 0), milliseconds, KiB. Main splits the line
    // at the spaces and insists on exactly three, so both sides must change together.
    std::printf("%d %.1f %ld\n", failed ? 1 : 0, millis, PeakKiB() - before);
    return 0;
}

// Context switches over a quiet spell with a kept connection, beside one without.
int IdleChild(const TFiles& files) {
    TestHttpsServer server(ReadCertificate(files.Certificate), ReadKey(files.Key));
    server.setAnswer(ToQString(screenName), TestAnswer::kept(userAnswer));
    routeApiTo(server.port(), ReadCertificate(files.Ca), TFetchLimits{});
    // The baseline is taken before the first lookup, while no connection exists yet. The later
    // spell has the same length, so what the program and its server cause anyway cancels out in
    // the difference.
    const long quietBefore = ContextSwitches();
    RunEventLoopFor(3000ms);
    const long baseline = ContextSwitches() - quietBefore;
    // The first lookup opens the connection and the second can use it again, so the quiet spell
    // starts with a connection that has already been reused.
    if (!WorkerLookup() || !WorkerLookup()) {
        return 1;
    }
    const long keptBefore = ContextSwitches();
    RunEventLoopFor(3000ms);
    const long kept = ContextSwitches() - keptBefore;
    std::printf("%ld\n", kept - baseline);
    return 0;
}

// The first lookup of a process runs in a program of its own that, like the program, links no
// network library, whereas this one does (its servers, the bare client, Qt's manager).
QString FirstLookupProgram() {
    // Both programs therefore have to lie in the same directory.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_first_lookup");
}

// Runs a child to its end and returns its standard output without surrounding white space, or
// nothing when it did not start, ran past the timeout or exited with a code other than 0.
std::optional<QByteArray> RunChild(const QString& program, const QStringList& arguments,
                                   int timeoutMs) {
    QProcess child;
    // The child's error messages go straight to this program's stderr, while stdout is kept apart
    // to be read as the result.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0) {
        child.kill();
        // Waits for the killed child, so that the QProcess is not destroyed while its process
        // still runs.
        child.waitForFinished();
        return std::nullopt;
    }
    return child.readAllStandardOutput().trimmed();
}

// ---- the XML reader's worst case ------------------------------------------------------------

std::vector<std::pair<const char*, QByteArray>> HostileDocuments() {
    constexpr int size = 64 * 1024;
    // Repeats the middle part as often as fits with head and tail into 65,536 bytes. For "<r>",
    // "<e/>" and "</r>" that is 3 + 16,382 x 4 + 4 = 65,535 bytes; one more element would pass the
    // size.
    auto fill = [](QByteArray head, const QByteArray& repeated, const QByteArray& tail) {
        while (head.size() + repeated.size() + tail.size() <= size) {
            head += repeated;
        }
        return head + tail;
    };
    // 32 different names, a0 to a31, so the elements carrying them are well formed; the
    // endless-attributes document repeats one name instead.
    QByteArray attributes;
    for (int index = 0; index < 32; ++index) {
        attributes += " a" + QByteArray::number(index) + "=''";
    }
    QByteArray declarations;
    for (int index = 0; index < 16; ++index) {
        declarations +=
            " xmlns:p" + QByteArray::number(index) + "='u" + QByteArray::number(index) + "'";
    }
    // 255 levels, 256 with the surrounding r. One nest takes 255 x 3 + 255 x 4 = 1,785 bytes, so
    // 36 of them fit into the document.
    QByteArray nest = QByteArray("<a>").repeated(255) + QByteArray("</a>").repeated(255);
    return {
        {"many attributes per element", fill("<r>", "<e" + attributes + "/>", "</r>")},
        {"one element, endless attributes", fill("<r", " a=''", "/>")},
        {"namespace declarations",
         fill("<r" + declarations + ">", "<p1:e p2:a='' p3:b=''/>", "</r>")},
        {"many elements", fill("<r>", "<e/>", "</r>")},
        {"deepest nesting, repeated", fill("<r>", nest, "</r>")},
        {"references", fill("<r>", "&amp;&#x416;", "</r>")},
        {"comments", fill("<r>", "<!---->", "</r>")},
        {"CDATA sections", fill("<r>", "<![CDATA[]]>", "</r>")},
        {"processing instructions", fill("<r>", "<?p?>", "</r>")},
        {"one long text", fill("<r>", "x", "</r>")},
        {"doctype with a long subset", fill("<!DOCTYPE r [", "<!ENTITY e 'x'>", "]><r/>")},
        {"long attribute value", fill("<r a='", "x", "'/>")},
        {"long names", fill("<", "n", "/>")},
    };
}

double WorstParseMillis() {
    double worst = 0;
    for (const auto& [name, document] : HostileDocuments()) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            // Some documents may be refused by the reader. The time up to the refusal counts like
            // that of a full parse, which is why it is recorded after the catch.
            try {
                TXMLDocument parsed;
                parsed.LoadFromXml(ViewOf(document));
            } catch (const Exception&) {
            }
            times.push_back(MillisSince(start));
        }
        // With five runs Percentile takes index 0.5 x 4 = 2, the middle one, so a single run
        // disturbed by the machine does not set the worst case.
        const double median = Percentile(times, 0.5);
        std::printf("  XML %-34s %7.2f ms\n", name, median);
        worst = std::max(worst, median);
    }
    return worst;
}

// ---- lookups through the delay proxy ----------------------------------------------------------

struct TSeries {
    std::vector<double> WorkerRepeat, BareRepeat, WorkerNewConnection, WorkerAfterWarmUp,
        ManagerEach, ManagerRepeat, FirstWarm, FirstCold, FirstColdPastAHang;
};

// The first address that hangs costs the same at any round trip: one round trip is enough.
constexpr int PastAHangRoundTripMs = 20;

// Returns whether there was a value, so that measurements can be chained with || and the chain
// stops at the first failed lookup.
bool Push(std::vector<double>& into, std::optional<double> value) {
    if (!value) {
        return false;
    }
    into.push_back(*value);
    return true;
}

// Fills the series for one round trip time. All kinds of lookup take turns within a round, so that
// drift of the machine falls on each of them; the first failed lookup ends the whole measurement
// with false.
bool MeasureAtRoundTrip(int roundTripMs, int rounds, int processRounds, quint16 serverPort,
                        const TestCertificates& certificates, const TFiles& files,
                        TSeries& series) {
    const std::chrono::microseconds roundTrip = std::chrono::milliseconds(roundTripMs);
    // Two proxies alike: switching the route between them forces a new connection.
    TDelayProxy kept(serverPort, roundTrip);
    TDelayProxy other(serverPort, roundTrip);
    const QSslCertificate& ca = certificates.ca();
    const TFetchLimits limits{};
    // Declared before the client that is given it, and so destroyed after it.
    const TStopSignal neverStopped;
    THttpsClient bare(&FetchTargetFor, neverStopped);
    QNetworkAccessManager longLived;
    auto routeTo = [&](const TDelayProxy& proxy) { routeApiTo(proxy.Port(), ca, limits); };

    // Rounds -2 and -1 run like the others but go into the scratch series, so one-time costs, such
    // as the first connections of bare and longLived, stay out of the medians.
    for (int round = -2; round < rounds; ++round) {
        const bool keep = round >= 0;
        TSeries scratch;
        TSeries& into = keep ? series : scratch;
        routeTo(kept);
        // The first lookup is not recorded: the route may have just changed, and it pays for the
        // new connection. The second finds that connection open and is the repeat.
        if (!WorkerLookup() || !Push(into.WorkerRepeat, WorkerLookup()) ||
            !Push(into.BareRepeat, BareLookup(bare))) {
            return false;
        }
        routeTo(other);
        if (!Push(into.WorkerNewConnection, WorkerLookup())) {
            return false;
        }
        // The last lookup went through the other proxy, so a new connection is due again. This
        // time PrepareResolver gets 3 round trips and 50 ms to open it (110 ms at 20 ms, 290 ms at
        // 80 ms) before the clock starts.
        routeTo(kept);
        PrepareResolver();
        RunEventLoopFor(std::chrono::milliseconds(3 * roundTripMs + 50));
        if (!Push(into.WorkerAfterWarmUp, WorkerLookup())) {
            return false;
        }
        // A new manager in each round has no connection to reuse, whereas longLived can keep its
        // own from one round to the next.
        QNetworkAccessManager each;
        if (!Push(into.ManagerEach, ManagerLookup(each, kept.Port(), ca)) ||
            !Push(into.ManagerRepeat, ManagerLookup(longLived, kept.Port(), ca))) {
            return false;
        }
    }
    std::vector<std::pair<QString, std::vector<double>*>> kinds = {
        {QStringLiteral("warm"), &series.FirstWarm}, {QStringLiteral("cold"), &series.FirstCold}};
    // At other round trips FirstColdPastAHang stays empty, and Main leaves its line out on that
    // sign.
    if (roundTripMs == PastAHangRoundTripMs) {
        kinds.emplace_back(QStringLiteral("cold-past-a-hang"), &series.FirstColdPastAHang);
    }
    for (int round = 0; round < processRounds; ++round) {
        for (const auto& [kind, into] : kinds) {
            const auto output = RunChild(
                FirstLookupProgram(),
                {kind, QString::number(other.Port()), QString::number(roundTripMs), files.Ca},
                30000);
            if (!output) {
                return false;
            }
            // A failed lookup prints -1 but also exits with 1, so RunChild has already turned it
            // into nothing and no -1 gets into the medians.
            into->push_back(output->toDouble());
        }
    }
    return true;
}

// Returns 1 when a measurement could not be made. Figures beyond their limits are printed and
// still end in 0.
int Main() {
    const TestCertificates certificates;
    QTemporaryDir dir;
    if (!certificates.isValid() || !dir.isValid()) {
        std::fprintf(stderr, "bench_network: could not make the test certificates\n");
        return 1;
    }
    const TFiles files = WriteCertificates(dir, certificates);

    // The 60 s total deadline takes a minute: it runs in its own process while the rest goes on.
    const std::vector<THostileCase> cases = HostileCases();
    // Index size - 2 is the case of dripped 1-byte chunks. With the production limits its load
    // lasts the full minute, so it starts first and is collected last.
    QProcess deadline;
    deadline.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    deadline.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--hostile"), QString::number(cases.size() - 2), files.Ca,
                    files.Certificate, files.Key, QStringLiteral("production")});

    std::printf("hostile servers (test limits: 1.5 s idle, 3 s in all):\n");
    int failedInTime = 0;
    double worstGrowthMiB = 0;
    double worstMillis = 0;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto output = RunChild(QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--hostile"), QString::number(index), files.Ca,
                                      files.Certificate, files.Key, QStringLiteral("test")},
                                     30000);
        // A child that failed leaves the list empty, so the one check for three fields covers it
        // along with malformed output.
        const QList<QByteArray> fields = output ? output->split(' ') : QList<QByteArray>();
        if (fields.size() != 3) {
            std::fprintf(stderr, "bench_network: hostile case %s did not run\n", cases[index].Name);
            return 1;
        }
        const bool failed = fields[0] == "1";
        const double millis = fields[1].toDouble();
        const double growthMiB = fields[2].toDouble() / 1024;
        // The total test limit of 3 s plus one second for starting and ending the load. A load
        // that fails later than that, or succeeds, is not counted.
        failedInTime += failed && millis < 3000 + 1000 ? 1 : 0;
        worstGrowthMiB = std::max(worstGrowthMiB, growthMiB);
        worstMillis = std::max(worstMillis, millis);
        std::printf("  %-36s %s in %7.1f ms, peak memory +%.2f MiB\n", cases[index].Name,
                    failed ? "failed load" : "SUCCEEDED", millis, growthMiB);
    }
    Report("hostile answers ended as failed loads in time", failedInTime, "cases",
           std::to_string(cases.size()));
    Report("hostile answers, slowest failed load", worstMillis, "ms", "4000");
    Report("hostile answers, peak memory growth", worstGrowthMiB, "MiB", "16");

    const double worstParse = WorstParseMillis();
    Report("worst 64 KiB XML answer, parse", worstParse, "ms", "100");

    TestHttpsServer server(certificates.trustedCertificate(), certificates.trustedKey());
    server.setAnswer(ToQString(screenName), TestAnswer::kept(userAnswer));
    // Fewer rounds at 80 ms, where each lookup takes longer.
    for (const auto& [roundTripMs, rounds] : {std::pair{20, 30}, std::pair{80, 16}}) {
        TSeries series;
        if (!MeasureAtRoundTrip(roundTripMs, rounds, 8, server.port(), certificates, files,
                                series)) {
            std::fprintf(stderr, "bench_network: a lookup failed at %d ms\n", roundTripMs);
            return 1;
        }
        const double trip = roundTripMs;
        std::printf("round trip %d ms, medians of %d rounds (%d processes for first lookups):\n",
                    roundTripMs, rounds, 8);
        // The binding by an init-capture: clang before 16 takes none into a lambda itself.
        auto line = [&, roundTripMs = roundTripMs](
                        const char* what, const std::vector<double>& samples, double limit) {
            const std::string name = "rt " + std::to_string(roundTripMs) + " ms, " + what;
            // A limit of 0 stands for a yardstick without a target and prints as "none".
            Report(name.c_str(), Percentile(samples, 0.5), "ms",
                   limit > 0 ? Number(limit) : std::string("none"));
        };
        // The limits count round trips plus some milliseconds of work. An open connection needs
        // one trip for the request; a new one needs three, for the TCP connect, the TLS handshake
        // and the request. At 20 ms that gives 23 ms for a repeat and 75 ms for a cold lookup; at
        // 80 ms, 83 and 255.
        line("repeat lookup", series.WorkerRepeat, trip + 3);
        line("first lookup of a process after warm-up", series.FirstWarm, trip + 5);
        line("cold first lookup of a process", series.FirstCold, 3 * trip + 15);
        // Past a hanging address the limit grows by AttemptDelay, the wait allowed before the next
        // address gets its turn.
        if (!series.FirstColdPastAHang.empty()) {
            line("cold first lookup of a process, first address hanging", series.FirstColdPastAHang,
                 3 * trip + static_cast<double>(AttemptDelay.count()) + 15);
        }
        line("lookup after warm-up, same process", series.WorkerAfterWarmUp, trip + 5);
        line("lookup on a new connection, same process", series.WorkerNewConnection, 3 * trip + 15);
        line("bare client, repeat", series.BareRepeat, trip + 3);
        line("yardstick: Qt manager per lookup (former way)", series.ManagerEach, 0);
        line("yardstick: long-lived Qt manager, repeat", series.ManagerRepeat, 0);
        const std::string ratio = "rt " + std::to_string(roundTripMs) + " ms, ratio worker/bare";
        Report(ratio.c_str(),
               Percentile(series.WorkerRepeat, 0.5) / Percentile(series.BareRepeat, 0.5), "x",
               "1.02");
    }

    const auto idle =
        RunChild(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--idle"), files.Ca, files.Certificate, files.Key}, 30000);
    if (!idle) {
        std::fprintf(stderr, "bench_network: the idle run failed\n");
        return 1;
    }
    Report("idle wake-ups in 3 s with a kept connection, beyond a quiet baseline", idle->toDouble(),
           "switches", "0");

    // The process has been running since the start of Main, so little of these two minutes is
    // normally used.
    if (!deadline.waitForFinished(120000)) {
        deadline.kill();
        deadline.waitForFinished();
    }
    const QList<QByteArray> fields = deadline.readAllStandardOutput().trimmed().split(' ');
    // A killed run has printed nothing, and splitting an empty array gives one empty field, so it
    // ends here too, as does a load that did not fail.
    if (fields.size() != 3 || fields[0] != "1") {
        std::fprintf(stderr, "bench_network: the deadline run did not fail its load\n");
        return 1;
    }
    Report("total deadline (60 s) against a dripping server", fields[1].toDouble() / 1000, "s",
           "60 +- 1");
    SetFetchTestRoute(std::nullopt);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The counts include the program's own name: seven for a hostile run, five for an idle one.
    // Any other command line falls through to the full benchmark.
    if (arguments.size() == 7 && arguments[1] == u"--hostile") {
        return HostileChild(arguments[2].toInt(), {arguments[3], arguments[4], arguments[5]},
                            arguments[6] == u"production");
    }
    if (arguments.size() == 5 && arguments[1] == u"--idle") {
        return IdleChild({arguments[2], arguments[3], arguments[4]});
    }
    return Main();
}
