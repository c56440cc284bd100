// SPDX-License-Identifier: MIT

#include "tests/support/TestHttpsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <thread>

// Serves canned HTTPS answers to a client under test and plays the lookup API with its key,
// version and rate checks. The TestAnswer factories build what is to be sent, and tests store it
// by screen name under m_mutex. TestServerCore runs on the server's own thread, gathers a socket's
// bytes into a TestRequest, records it, then asks apiAnswerFor and falls back to answerFor. The
// answer's fields decide how it goes out: at once, dripped, endless, kept open or not at all. The
// constructor listens before it starts the thread, and the destructor joins the thread before the
// core is destroyed.
TestAnswer TestAnswer::http(int status, const QByteArray& body, const QByteArray& contentType,
                            const QByteArray& extraHeaders) {
    TestAnswer answer;
    // extraHeaders goes in between two header lines as it stands, so each line in it must end with
    // its own CRLF.
    answer.response = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n" +
                      "Content-Type: " + contentType + "\r\n" +
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
                      "Connection: close\r\n\r\n" + body;
    return answer;
}

TestAnswer TestAnswer::raw(const QByteArray& response) {
    TestAnswer answer;
    answer.response = response;
    return answer;
}

// The length is what tells the client where the body ends, since the connection does not close
// after it.
TestAnswer TestAnswer::kept(const QByteArray& body) {
    TestAnswer answer;
    answer.response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body;
    answer.keepOpen = true;
    return answer;
}

// An empty `repeated` makes this an ordinary answer: readRequest floods only when `endless` holds
// bytes.
TestAnswer TestAnswer::flood(const QByteArray& response, const QByteArray& repeated) {
    TestAnswer answer;
    answer.response = response;
    answer.endless = repeated;
    return answer;
}

TestAnswer TestAnswer::silence() {
    TestAnswer answer;
    answer.silent = true;
    return answer;
}

// Lives on the server's thread once the constructor has moved it there, so its sockets and their
// properties need no lock. What it shares with the tests it reaches through m_owner's methods,
// which take the mutex.
class TestServerCore : public QObject {
public:
    TestServerCore(TestHttpsServer& owner, const QSslCertificate& certificate, const QSslKey& key)
        : m_owner(owner) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this,
                &TestServerCore::acceptConnections);
    }

    // Port 0 lets the system pick a free one. A failed listen gives 0, which isListening() reports
    // as false.
    quint16 listen() {
        return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
    }

    // Runs on the server's thread; hands the object back to `home` for destruction.
    void shutdown(QThread* home) {
        m_server.close();
        // The sockets belong to this thread, so they are destroyed here, before the core changes
        // threads. findChildren returns a list of its own, which deleting the children does not
        // disturb.
        for (QSslSocket* socket : findChildren<QSslSocket*>()) {
            socket->abort();
            delete socket;
        }
        // An object can be moved only from the thread it lives in, so the core hands itself back
        // instead of being fetched by `home`.
        moveToThread(home);
    }

private:
    void acceptConnections() {
        // Takes every connection that waits, as one signal may stand for several.
        while (m_server.hasPendingConnections()) {
            auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection());
            m_owner.countConnection();
            // As a child of the core, a socket still open at the end is found by shutdown; one
            // that disconnects earlier deletes itself.
            socket->setParent(this);
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Called for each batch of bytes, which may hold part of a request. The bytes so far are kept
    // in the socket's "request" property until the headers and the whole body are there; only then
    // is the request recorded and answered.
    void readRequest(QSslSocket* socket) {
        QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            socket->setProperty("request", buffer);
            return;
        }
        qsizetype bodyLength = 0;
        for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                // 15 is the length of "content-length:". Without such a field bodyLength stays 0
                // and the request ends at its blank line.
                bodyLength = line.mid(15).trimmed().toLongLong();
            }
        }
        if (buffer.size() - headerEnd - 4 < bodyLength) {
            socket->setProperty("request", buffer);
            return; // the rest of the form is on its way
        }
        // Bytes past this request are kept as the beginning of the next one on the connection.
        socket->setProperty("request", buffer.mid(headerEnd + 4 + bodyLength));
        const int onConnection = socket->property("served").toInt() + 1;
        socket->setProperty("served", onConnection);

        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        TestRequest request;
        request.requestLine = lines.value(0).trimmed();
        request.onConnection = onConnection;
        for (const QByteArray& line : lines) {
            // Field names are matched in lower case, while the value is cut from the line as sent,
            // so a key or an agent keeps its case.
            const QByteArray field = line.toLower();
            if (field.startsWith("user-agent:")) {
                request.userAgent = line.mid(11).trimmed();
            } else if (field.startsWith("host:")) {
                request.host = line.mid(5).trimmed();
            } else if (field.startsWith("authorization:")) {
                request.authorization = line.mid(14).trimmed();
            } else if (field.startsWith("content-type:")) {
                request.contentType = line.mid(13).trimmed();
            }
        }
        request.body = buffer.mid(headerEnd + 4, bodyLength);
        request.screenName = request.parameter(QStringLiteral("screen_name"));
        // Recorded before anything is sent, so a test whose client has its answer already finds
        // the request in requests().
        m_owner.record(request);

        // answerFor runs even when apiAnswerFor has an answer, as value_or's argument is evaluated
        // first. Each takes the mutex and has released it on return, so the two locks never nest.
        const TestAnswer answer =
            m_owner.apiAnswerFor(request).value_or(m_owner.answerFor(request.screenName));
        if (answer.keepOpen && !(answer.ignoreOnReusedConnection && onConnection > 1)) {
            socket->write(answer.response);
            return; // readyRead stays connected for the next request
        }
        // From here on the connection serves no further request: later bytes from the client must
        // not start a second answer.
        disconnect(socket, &QSslSocket::readyRead, this, nullptr);
        if (answer.ignoreOnReusedConnection && onConnection > 1) {
            socket->disconnectFromHost();
            return;
        }
        // The socket stays open with nothing written, until the client gives up or the server
        // shuts down.
        if (answer.silent) {
            return;
        }
        if (!answer.endless.isEmpty()) {
            socket->write(answer.response);
            flood(socket, answer);
            return;
        }
        if (answer.dripIntervalMs <= 0) {
            socket->write(answer.response);
            // disconnectFromHost lets the bytes already written go out before it closes, where
            // abort would drop them.
            socket->disconnectFromHost();
            return;
        }
        // Status line and headers go at once: only the body drips.
        auto sent = std::make_shared<qsizetype>(answer.response.indexOf("\r\n\r\n") + 4);
        // `sent` is the index of the next byte to send, shared with the timer's lambda. A raw
        // response without a blank line gives -1 + 4, so its first 3 bytes go at once and the rest
        // drips.
        socket->write(answer.response.left(*sent));
        // A child of the socket, so that the timer ends with it when the client leaves midway.
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, response = answer.response] {
            if (*sent < response.size()) {
                socket->write(response.mid((*sent)++, 1));
            } else {
                // One tick after the last byte: a body of 3 bytes takes four ticks, three to send
                // and one to close.
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(answer.dripIntervalMs);
    }

    // Sends answer.endless until the client goes, never holding more than a little unsent, and
    // at most a bounded amount in all.
    void flood(QSslSocket* socket, const TestAnswer& answer) {
        constexpr qint64 maxUnsent = 256 * 1024;
        constexpr qint64 maxTotal = 256 * 1024 * 1024;
        auto total = std::make_shared<qint64>(0);
        // A slow flood sends one piece a tick. Past maxTotal the ticks write nothing more, but the
        // connection stays open.
        if (answer.dripIntervalMs > 0) {
            auto* drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket, total, piece = answer.endless] {
                if (*total < maxTotal) {
                    *total += socket->write(piece);
                }
            });
            drip->start(answer.dripIntervalMs);
            return;
        }
        QByteArray block = answer.endless;
        // Joins whole pieces into a block of at least 16 KiB, so that a tiny piece does not cost a
        // write each: 10 bytes grow to 16390. `endless` must not be empty here, or the loop would
        // not end; readRequest checks that first.
        while (block.size() < 16 * 1024) {
            block += answer.endless;
        }
        // Tops up the socket while less than maxUnsent waits in its plain and encrypted buffers
        // together. The limits are tested before each write, so either can be passed by part of a
        // block.
        auto refill = [socket, total, block] {
            while (*total < maxTotal && socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() + socket->encryptedBytesToWrite() < maxUnsent) {
                *total += socket->write(block);
            }
        };
        // Each time encrypted bytes leave, there is room again; a client that stops reading thus
        // stops the flood as well.
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, refill);
        refill();
    }

    TestHttpsServer& m_owner;
    QSslServer m_server{this}; // a child, so that it moves threads with the core
};

// Nothing is handed to the server's thread through Qt's event queue, whose locks are futexes
// ThreadSanitizer cannot see: the server listens before its thread starts, and stops at the
// thread's end, which an atomic flag then publishes. Nor does the destructor's quit() meet the
// thread's start unseen: quit() wakes the event dispatcher that the thread makes as it starts, so
// the constructor returns once the thread has started, told through an atomic ThreadSanitizer sees.
TestHttpsServer::TestHttpsServer(const QSslCertificate& certificate, const QSslKey& key)
    : m_core(std::make_unique<TestServerCore>(*this, certificate, key)) {
    m_port = m_core->listen();
    // The core goes back to the thread that runs this constructor, so the server should be
    // destroyed on that same thread.
    QThread* home = QThread::currentThread();
    // finished is emitted on the ending thread itself, and the direct connection runs shutdown
    // there. Its event loop is over by then, so a queued call would not be delivered.
    QObject::connect(
        &m_thread, &QThread::finished, m_core.get(),
        [this, home] {
            m_core->shutdown(home);
            m_stopped.store(true, std::memory_order_release);
        },
        Qt::DirectConnection);
    // Must follow listen(), which ran on this thread, and precede start(), after which the new
    // thread may handle the core's events.
    m_core->moveToThread(&m_thread);
    std::atomic<bool> started = false;
    const QMetaObject::Connection onStart = QObject::connect(
        &m_thread, &QThread::started, &m_thread,
        [&started] { started.store(true, std::memory_order_release); }, Qt::DirectConnection);
    m_thread.start();
    // The lambda writes to a local variable, so the constructor must not return before it has run.
    while (!started.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    QObject::disconnect(onStart);
}

TestHttpsServer::~TestHttpsServer() {
    // Ends the event loop; wait() then returns only after the finished handler has shut the core
    // down. Only after that may the members be destroyed, m_core ahead of m_thread.
    m_thread.quit();
    m_thread.wait();
    // The thread has ended, so the flag is set; reading it orders the shutdown before what follows.
    (void)m_stopped.load(std::memory_order_acquire);
}

// Replaces an earlier answer for the same name, from the next request on; a request being answered
// works on its own copy.
void TestHttpsServer::setAnswer(const QString& screenName, const TestAnswer& answer) {
    std::lock_guard lock(m_mutex);
    m_answers.insert(screenName, answer);
}

namespace {

QByteArray jsonString(const QString& text) {
    QByteArray quoted = "\"";
    for (const char byte : text.toUtf8()) {
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += byte;
        } else if (static_cast<unsigned char>(byte) < 0x20) {
            quoted +=
                "\\u00" +
                QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0');
        } else {
            quoted += byte;
        }
    }
    return quoted + '"';
}

// Sent with HTTP status 200, the error being in the body alone, with the request's decoded
// parameters echoed. `message` goes in unescaped, so it must already be fit for a JSON string.
TestAnswer vkError(int code, const QByteArray& message, const QUrlQuery& query) {
    QByteArray parameters;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        parameters += (parameters.isEmpty() ? "" : ",") + QByteArray("{\"key\":") +
                      jsonString(key) + ",\"value\":" + jsonString(value) + "}";
    }
    return TestAnswer::json("{\"error\":{\"error_code\":" + QByteArray::number(code) +
                            ",\"error_msg\":\"" + message + "\",\"request_params\":[" + parameters +
                            "]}}");
}

const QByteArray noToken = "User authorization failed: no access_token passed.";
// The doubled escapes leave \"v\" in the text, as vkError puts it between quotes without escaping
// it.
const QByteArray oldVersion = "Invalid request: versions below 5.81 are deprecated. Version param "
                              "should be passed as \\\"v\\\". Current version is 5.199";

// Compares the two parts as whole numbers, not as a decimal: 5.199 passes because 199 is not below
// 81, and 5.18 is refused. A bare "5" counts as 5.0 and is refused, "6" passes. A missing version,
// a part that is no number or a third part counts as too old.
bool versionBelow581(const QString& version) {
    const QStringList parts = version.split(u'.');
    bool majorOk = false;
    bool minorOk = false;
    const int major = parts.value(0).toInt(&majorOk);
    const int minor = parts.size() == 2 ? parts[1].toInt(&minorOk) : 0;
    return !majorOk || (parts.size() == 2 && !minorOk) || parts.size() > 2 || major < 5 ||
           (major == 5 && minor < 81);
}

} // namespace

void TestHttpsServer::setAccessKey(const QByteArray& key) {
    std::lock_guard lock(m_mutex);
    m_accessKey = key;
}

// Only 5 and 8 have an effect in apiAnswerFor; with another code the canned answers go on.
void TestHttpsServer::refuseXmlForm(int errorCode) {
    std::lock_guard lock(m_mutex);
    m_xmlRefusal = errorCode;
}

namespace {

// Stops just before the literal's opening quote, which scriptLiteral expects. The text is matched
// exactly, so a call written with other spacing is not seen as one.
const QString callPrefix = QStringLiteral("API.utils.resolveScreenName({\"screen_name\":");

// One VKScript string literal from its opening quote, as VK's parser reads it; its text and the
// position after it, or none.
std::optional<std::pair<QString, qsizetype>> scriptLiteral(const QString& code, qsizetype at) {
    if (at >= code.size() || code[at] != u'"') {
        return std::nullopt;
    }
    QString text;
    for (++at; at < code.size(); ++at) {
        const QChar unit = code[at];
        if (unit == u'"') {
            return std::make_pair(text, at + 1);
        }
        // A raw control character, such as a line break, is refused, as JSON wants it escaped.
        if (unit < u' ') {
            return std::nullopt;
        }
        if (unit != u'\\') {
            text += unit;
            continue;
        }
        // Steps onto the character after the backslash; a script that ends there has no complete
        // literal.
        if (++at == code.size()) {
            return std::nullopt;
        }
        // JSON's escapes alone, as the script must be read by JavaScript and JSON alike.
        static const QString escaped = QStringLiteral("\"\\/bfnrt");
        // Matches `escaped` position by position: n is at index 5 there, and index 5 here is the
        // line feed.
        static const QString meant = QStringLiteral("\"\\/\b\f\n\r\t");
        if (const qsizetype which = escaped.indexOf(code[at]); which >= 0) {
            text += meant[which];
        } else if (code[at] == u'u' && at + 4 < code.size()) {
            bool hex = false;
            const ushort value = code.mid(at + 1, 4).toUShort(&hex, 16);
            if (!hex) {
                return std::nullopt;
            }
            // One UTF-16 unit per escape, so a character outside the basic plane comes from two
            // escapes in a row.
            text += QChar(value);
            // Leaves `at` on the last hex digit; the loop's own step goes past it.
            at += 4;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The answer VK's "execute" gives a script of utils.resolveScreenName calls: each call's
// response, false with an entry in execute_errors for a call that failed; error 13 past 25 calls.
TestAnswer executeAnswer(const QStringList& names, const QHash<QString, TestAnswer>& answers,
                         const QUrlQuery& query) {
    // 25 calls still run, 26 do not.
    if (names.size() > 25) {
        return vkError(13, "Runtime error occurred during code invocation: Too many API calls",
                       query);
    }
    QJsonArray results;
    QJsonArray errors;
    for (const QString& name : names) {
        // Only the body of the canned answer counts here; its status, drip or silence does not. A
        // name with no answer has an empty response, which parses to an empty object and so gives
        // [].
        const QByteArray response = answers.value(name).response;
        const QJsonObject canned =
            QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
        if (canned.contains(QStringLiteral("error"))) {
            QJsonObject error = canned.value(QStringLiteral("error")).toObject();
            // Within a script the failed call is told by its method, not by the request's
            // parameters. If the second of two names holds an error, the results are its
            // neighbour's response and false, with one entry in `errors`.
            error.remove(QStringLiteral("request_params"));
            error.insert(QStringLiteral("method"), QStringLiteral("utils.resolveScreenName"));
            results.append(false);
            errors.append(error);
        } else {
            results.append(canned.contains(QStringLiteral("response"))
                               ? canned.value(QStringLiteral("response"))
                               : QJsonValue(QJsonArray()));
        }
    }
    QJsonObject body{{QStringLiteral("response"), results}};
    // The entries follow the order of the failed calls, so an entry's index is not that of its
    // call. The field is left out when no call failed.
    if (!errors.isEmpty()) {
        body.insert(QStringLiteral("execute_errors"), errors);
    }
    return TestAnswer::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

namespace {

// The names of a script's calls, or none when one of its literals cannot be read.
std::optional<QStringList> scriptNames(const QString& code) {
    QStringList names;
    qsizetype at = 0;
    // A script without a matching call gives an empty list, not nullopt, and execute then answers
    // with an empty array.
    while ((at = code.indexOf(callPrefix, at)) >= 0) {
        const auto literal = scriptLiteral(code, at + callPrefix.size());
        if (!literal) {
            return std::nullopt;
        }
        names << literal->first;
        // Goes on after the literal, so that a name containing the text of a call is not counted
        // as another.
        at = literal->second;
    }
    return names;
}

// Items are kept percent-encoded here and decoded when read, so a %26 inside a value does not
// split it in two. The content type must match exactly; a form sent with a charset after it is not
// read.
QUrlQuery parametersOf(const TestRequest& request) {
    const QByteArray target = request.requestLine.split(' ').value(1);
    QUrlQuery parameters(QUrl(QString::fromLatin1(target)).query(QUrl::FullyEncoded));
    if (request.requestLine.startsWith("POST ") &&
        request.contentType == "application/x-www-form-urlencoded") {
        // A form's + is a space, as browsers write it; the program writes %20.
        const QUrlQuery form(QString::fromLatin1(QByteArray(request.body).replace('+', "%20")));
        for (const auto& [key, value] : form.queryItems(QUrl::FullyEncoded)) {
            parameters.addQueryItem(key, value);
        }
    }
    return parameters;
}

} // namespace

QString TestRequest::parameter(const QString& name) const {
    // Gives the first item of that name, so the query's wins over the form's, and an empty string
    // when there is none.
    return parametersOf(*this).queryItemValue(name, QUrl::FullyDecoded);
}

QStringList TestHttpsServer::executeNames(const QString& code) {
    // An unreadable script gives the same empty list as one without calls.
    return scriptNames(code).value_or(QStringList());
}

QStringList TestHttpsServer::executeNamesOf(const TestRequest& request) {
    return executeNames(request.parameter(QStringLiteral("code")));
}

void TestHttpsServer::setMaxFormBytes(int limit) {
    std::lock_guard lock(m_mutex);
    m_maxFormBytes = limit;
}

void TestHttpsServer::setRequestsPerSecond(int limit) {
    std::lock_guard lock(m_mutex);
    m_requestsPerSecond = limit;
}

// `times` counts down as refusals are given; a negative one is never reduced and so lasts until
// the next call of this.
void TestHttpsServer::refuseExecute(int errorCode, int times) {
    std::lock_guard lock(m_mutex);
    m_executeRefusal = errorCode;
    m_executeRefusals = times;
}

int TestHttpsServer::tooManyRequestsCount() const {
    std::lock_guard lock(m_mutex);
    return m_tooMany;
}

// The order of the checks decides which error a request with several faults gets: line length,
// form size, path, key, version, rate, then the script or name. nullopt leaves the answer to
// answerFor.
std::optional<TestAnswer> TestHttpsServer::apiAnswerFor(const TestRequest& request) const {
    // The bound of the front ends before VK's API, nginx's among them.
    constexpr qsizetype MaxRequestLine = 8192;
    if (request.requestLine.size() > MaxRequestLine) {
        return TestAnswer::http(414, "<html>414 Request-URI Too Large</html>", "text/html");
    }
    const QByteArray target = request.requestLine.split(' ').value(1);
    const QByteArray& authorization = request.authorization;
    const QUrlQuery query = parametersOf(request);
    const QString path = QUrl(QString::fromLatin1(target)).path();
    // Held to the end, because the counters and canned answers below are shared with the test's
    // thread. The mutex is not recursive, so m_answers is read directly from here on and not
    // through answerFor.
    std::lock_guard lock(m_mutex);
    if (m_maxFormBytes > 0 && request.body.size() > m_maxFormBytes) {
        return TestAnswer::http(413, "<html>413 Request Entity Too Large</html>", "text/html");
    }
    if (path == u"/method/utils.resolveScreenName.xml") {
        if (m_xmlRefusal == 5) {
            return vkError(5, noToken, query);
        }
        if (m_xmlRefusal == 8) {
            return vkError(8, oldVersion, query);
        }
        // This form needs no key and no version, and is not counted against the rate.
        return std::nullopt;
    }
    const bool execute = path == u"/method/execute";
    if (path != u"/method/utils.resolveScreenName" && !execute) {
        return std::nullopt;
    }
    if (!authorization.startsWith("Bearer ")) {
        return vkError(5, noToken, query);
    }
    // With no key set, the first test refuses even an empty key, which would otherwise equal
    // m_accessKey. 7 is the length of "Bearer ".
    if (m_accessKey.isEmpty() || authorization.mid(7) != m_accessKey) {
        return vkError(5, "User authorization failed: invalid access_token (4).", query);
    }
    if (versionBelow581(query.queryItemValue(QStringLiteral("v")))) {
        return vkError(8, oldVersion, query);
    }
    // A key's requests, as VK counts them: more than the limit within a second get error 6.
    const auto now = std::chrono::steady_clock::now();
    // Times are in ascending order, so dropping stops at the first one younger than a second. With
    // a limit of 3 and requests at 0, 0.2 and 0.4 s, one at 0.5 s is refused and one at 1.0 s
    // passes.
    while (!m_recentRequests.empty() && now - m_recentRequests.front() >= std::chrono::seconds(1)) {
        m_recentRequests.pop_front();
    }
    if (m_requestsPerSecond > 0 && m_recentRequests.size() >= std::size_t(m_requestsPerSecond)) {
        ++m_tooMany;
        return vkError(6, "Too many requests per second", query);
    }
    // Only a request that passed the rate check is counted, so refused ones do not prolong the
    // wait. A script counts once, however many calls it holds.
    m_recentRequests.push_back(now);
    if (execute) {
        if (m_executeRefusal != 0 && m_executeRefusals != 0) {
            if (m_executeRefusals > 0) {
                --m_executeRefusals;
            }
            return vkError(m_executeRefusal, "Access denied: method is unavailable", query);
        }
        const std::optional<QStringList> names =
            scriptNames(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
        if (!names) {
            return vkError(12, "Unable to compile code", query);
        }
        return executeAnswer(*names, m_answers, query);
    }
    const QString screenName =
        query.queryItemValue(QStringLiteral("screen_name"), QUrl::FullyDecoded);
    // An unknown name gets an empty response here, where the .xml form would get answerFor's 404.
    return m_answers.contains(screenName) ? m_answers.value(screenName)
                                          : TestAnswer::json("{\"response\":[]}");
}

TestAnswer TestHttpsServer::answerFor(const QString& screenName) const {
    std::lock_guard lock(m_mutex);
    return m_answers.value(screenName, TestAnswer::http(404, {}));
}

// Returns a copy, which requests arriving later do not change.
QList<TestRequest> TestHttpsServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Forgets the recorded requests only: the connection count, the refusals and the rate window go
// on.
void TestHttpsServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void TestHttpsServer::record(const TestRequest& request) {
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
}

int TestHttpsServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

// Called on the server's thread for each accepted connection, before any request on it is read.
void TestHttpsServer::countConnection() {
    std::lock_guard lock(m_mutex);
    ++m_connections;
}
