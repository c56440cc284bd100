// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// What the server does with a request.
struct TestAnswer {
    QByteArray response;    // raw bytes sent back, status line and headers included
    bool silent = false;    // keep the connection open and never answer
    int dripIntervalMs = 0; // above 0: send the body one byte at a time (or `endless` a piece)
    QByteArray endless;     // sent after `response` over and over, until the client goes
    bool keepOpen = false;  // after answering, wait for the next request on the connection
    bool ignoreOnReusedConnection = false; // close unanswered a request on a used connection

    static TestAnswer http(int status, const QByteArray& body,
                           const QByteArray& contentType = "text/xml; charset=utf-8",
                           const QByteArray& extraHeaders = {});
    static TestAnswer xml(const QByteArray& body) { return http(200, body); }
    static TestAnswer json(const QByteArray& body) {
        return http(200, body, "application/json; charset=utf-8");
    }
    static TestAnswer silence();
    // Raw bytes, then the connection closes.
    static TestAnswer raw(const QByteArray& response);
    // 200 with a length and no "Connection: close": the connection stays open for more.
    static TestAnswer kept(const QByteArray& body);
    // Raw bytes, then `repeated` over and over.
    static TestAnswer flood(const QByteArray& response, const QByteArray& repeated);
};

struct TestRequest {
    QByteArray requestLine; // e.g. "GET /method/...?screen_name=abc&v=5.18 HTTP/1.1"
    QByteArray host;        // the Host field
    QByteArray userAgent;
    // The Authorization field as sent, empty without one: a test compares it, never prints it.
    QByteArray authorization;
    QString screenName; // the decoded screen_name parameter
    QByteArray contentType;
    QByteArray body;      // a POST's form, as sent
    int onConnection = 1; // 1 for the first request on its connection, 2 for the next, ...

    // The request's parameters: its query's, and a POSTed form's after them.
    QString parameter(const QString& name) const;
};

class TestServerCore;

// An HTTPS server on a loopback port of its own choosing, running on its own thread, that
// answers by screen name with canned answers and records every request it receives.
//
// It stands in for VK's API as VK documents it today. The form a lookup without a key asks for,
// /method/utils.resolveScreenName.xml, gets the canned answer (or, after refuseXmlForm, VK's
// JSON refusal). The JSON form, /method/utils.resolveScreenName, wants the access key set with
// setAccessKey in an Authorization: Bearer field (error 5 without it or with another) and a
// version of 5.81 or later (error 8), and then gets the canned answer, {"response":[]} when
// there is none. Like VK it takes at most three of a key's requests a second (error 6 beyond),
// and like the front ends before it a request line of at most 8 KiB (414 beyond).
class TestHttpsServer {
public:
    TestHttpsServer(const QSslCertificate& certificate, const QSslKey& key);
    ~TestHttpsServer();

    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    // A screen name with no answer set gets 404 with an empty body.
    void setAnswer(const QString& screenName, const TestAnswer& answer);
    TestAnswer answerFor(const QString& screenName) const;

    // The one key the JSON form takes; none set: every key is refused.
    void setAccessKey(const QByteArray& key);
    // Answers the .xml form with VK's JSON refusal of this code (5: no access token, 8: an old
    // version) in place of its canned answers; 0 brings those back.
    void refuseXmlForm(int errorCode);
    // VK's JSON answer to a request at the JSON form (path and query as sent, with its
    // Authorization field); a canned answer, or std::nullopt for the canned answer.
    std::optional<TestAnswer> apiAnswerFor(const TestRequest& request) const;

    // VK's "execute" with a key, by GET or POST: a script of utils.resolveScreenName calls, each
    // answered as the JSON form would be, in an array (false and an entry of execute_errors for
    // an error); error 13 past 25 calls, error 12 for a script whose literals JSON would not
    // read. refuseExecute answers the next `times` scripts (-1: all) with that error code instead
    // (0: no more).
    void refuseExecute(int errorCode, int times = -1);
    // A POSTed form longer than this many bytes gets 413 (0: no limit).
    void setMaxFormBytes(int limit);
    // The names a request's script asks for, in order.
    static QStringList executeNames(const QString& code);
    static QStringList executeNamesOf(const TestRequest& request);
    // A key's requests beyond this many within a second get VK's error 6 (0: no limit), and are
    // counted.
    void setRequestsPerSecond(int limit);
    int tooManyRequestsCount() const;

    QList<TestRequest> requests() const;
    int connectionCount() const; // accepted since the server started
    void clearRequests();

private:
    friend class TestServerCore;
    void record(const TestRequest& request);
    void countConnection();

    mutable std::mutex m_mutex;
    QHash<QString, TestAnswer> m_answers;
    QByteArray m_accessKey;
    int m_xmlRefusal = 0;
    int m_executeRefusal = 0;
    mutable int m_executeRefusals = 0; // left to give, -1 for all
    int m_maxFormBytes = 0;
    int m_requestsPerSecond = 3;
    mutable int m_tooMany = 0; // the counts change as answers are given
    mutable std::deque<std::chrono::steady_clock::time_point> m_recentRequests;
    QList<TestRequest> m_requests;
    int m_connections = 0;

    QThread m_thread;
    std::unique_ptr<TestServerCore> m_core;
    quint16 m_port = 0;
    std::atomic<bool> m_stopped{false};
};
