// SPDX-License-Identifier: MIT

#include "platform/core/HttpResponseParser.h"
#include "platform/core/qt/QtText.h"

#include <QTest>

using State = THttpResponseParser::TState;

Q_DECLARE_METATYPE(State)

class TestHttpResponseParser : public QObject {
    Q_OBJECT

private slots:
    void readsTheSameInAnyPieces_data();
    void readsTheSameInAnyPieces();
    void capsHoldWhateverArrives_data();
    void capsHoldWhateverArrives();
    void tellsWhetherTheConnectionCanCarryMore_data();
    void tellsWhetherTheConnectionCanCarryMore();
    void readsAFoldedFieldAsOneValue_data();
    void readsAFoldedFieldAsOneValue();
};

namespace {

struct TOutcome {
    State state;
    int status;
    QByteArray body;
};

// Feeds the bytes in pieces of the given size, then tells of a close if asked.
TOutcome Parse(const QByteArray& bytes, qsizetype piece, bool closeAfter) {
    THttpResponseParser parser;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        parser.Feed(std::string_view(bytes.constData() + at,
                                     static_cast<std::size_t>(std::min(piece, bytes.size() - at))));
    }
    if (closeAfter) {
        parser.FinishOnClose();
    }
    const bool complete = parser.CurrentState() == State::Complete;
    return {parser.CurrentState(), complete ? parser.Status() : 0,
            complete ? ToQByteArray(parser.Body()) : QByteArray()};
}

const QByteArray ok = "HTTP/1.1 200 OK\r\n";

} // namespace

void TestHttpResponseParser::readsTheSameInAnyPieces_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("length") << ok + "Content-Length: 3\r\n\r\nabc" << false << State::Complete
                            << 200 << QByteArray("abc");
    QTest::newRow("length, equal copies")
        << ok + "Content-Length: 3\r\nContent-Length: 3, 3\r\n\r\nabc" << false << State::Complete
        << 200 << QByteArray("abc");
    QTest::newRow("zero length") << ok + "Content-Length: 0\r\n\r\n"
                                 << false << State::Complete << 200 << QByteArray();
    QTest::newRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n01;x=y\r\nc\r\n"
                                     "0\r\nT: 1\r\n\r\n"
                             << false << State::Complete << 200 << QByteArray("abc");
    QTest::newRow("close-delimited")
        << ok + "\r\nabc" << true << State::Complete << 200 << QByteArray("abc");
    QTest::newRow("close-delimited, still open")
        << ok + "\r\nabc" << false << State::NeedMore << 0 << QByteArray();
    QTest::newRow("interim answers") << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nA: "
                                        "b\r\n\r\n" +
                                            ok + "Content-Length: 1\r\n\r\nx"
                                     << false << State::Complete << 200 << QByteArray("x");
    QTest::newRow("204 without body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                      << State::Complete << 204 << QByteArray();
    QTest::newRow("304 ignores its length")
        << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n") << false
        << State::Complete << 304 << QByteArray();
    QTest::newRow("status without reason")
        << QByteArray("HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n") << false << State::Complete
        << 404 << QByteArray();
    QTest::newRow("HTTP/1.0 close-delimited") << QByteArray("HTTP/1.0 200 OK\r\n\r\nab") << true
                                              << State::Complete << 200 << QByteArray("ab");
    QTest::newRow("folded line") << ok + "A: b\r\n c\r\nContent-Length: 1\r\n\r\na" << false
                                 << State::Complete << 200 << QByteArray("a");
    QTest::newRow("folded framing field, its first line empty")
        << ok + "Transfer-Encoding:\r\n\t chunked\r\n\r\n1\r\na\r\n0\r\n\r\n"
        << false << State::Complete << 200 << QByteArray("a");
    QTest::newRow("folded trailer field")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nT: 1\r\n 2\r\n\r\n"
        << false << State::Complete << 200 << QByteArray("a");

    const auto failed = [](const char* name, const QByteArray& bytes, bool closeAfter = true) {
        QTest::newRow(name) << bytes << closeAfter << State::Failed << 0 << QByteArray();
    };
    failed("close before the header ends", ok + "Content-Length: 3\r\n");
    failed("body shorter than declared", ok + "Content-Length: 5\r\n\r\nabc");
    failed("chunked without last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n");
    failed("chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\ng\r\na\r\n0\r\n\r\n");
    failed("chunk size empty", ok + "Transfer-Encoding: chunked\r\n\r\n\r\na\r\n0\r\n\r\n");
    failed("chunk size overflows",
           ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000001\r\na\r\n0\r\n\r\n", false);
    failed("chunk data longer than its size",
           ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false);
    failed("conflicting lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", false);
    failed("negative length", ok + "Content-Length: -1\r\n\r\n", false);
    failed("length with a sign", ok + "Content-Length: +1\r\n\r\na", false);
    failed("length and chunked",
           ok + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
           false);
    failed("chunked twice",
           ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false);
    failed("compressed", ok + "Content-Encoding: gzip\r\nContent-Length: 1\r\n\r\na", false);
    failed("space before the colon", ok + "Content-Length : 1\r\n\r\na", false);
    failed("fold read as a space inside a length", ok + "Content-Length: 1\r\n 1\r\n\r\n11", false);
    failed("fold before any field", ok + " A: b\r\nContent-Length: 1\r\n\r\na", false);
    failed("fold of the status line",
           QByteArray("HTTP/1.1 200\r\n OK\r\nContent-Length: 0\r\n\r\n"), false);
    failed("fold before the final answer's first field",
           "HTTP/1.1 103 Early\r\nA: b\r\n\r\n" + ok + " c\r\nContent-Length: 0\r\n\r\n", false);
    failed("fold before any trailer field",
           ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n T: 1\r\n\r\n", false);
    failed("control character in a fold", ok + "A: b\r\n \x01\r\nContent-Length: 0\r\n\r\n", false);
    failed("bare LF", QByteArray("HTTP/1.1 200 OK\nContent-Length: 1\n\na"), false);
    failed("bare CR", ok + "A: b\rc\r\nContent-Length: 1\r\n\r\na", false);
    failed("HTTP/2 version", QByteArray("HTTP/2 200 OK\r\n\r\n"), false);
    failed("status out of range", QByteArray("HTTP/1.1 099 Low\r\n\r\n"), false);
    failed("switching protocols", QByteArray("HTTP/1.1 101 Switching\r\n\r\n"), false);
    failed("nothing at all", {});
}

void TestHttpResponseParser::readsTheSameInAnyPieces() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closeAfter);
    QFETCH(State, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    for (const qsizetype piece :
         {std::max<qsizetype>(bytes.size(), 1), qsizetype(1), qsizetype(7)}) {
        const TOutcome outcome = Parse(bytes, piece, closeAfter);
        QCOMPARE(outcome.state, state);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.body, body);
    }
}

void TestHttpResponseParser::capsHoldWhateverArrives_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fails");

    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    QTest::newRow("header at 64 KiB")
        << ok + "A: " + QByteArray(65536 - ok.size() - 7, 'a') + "\r\n\r\n"
        << false;
    QTest::newRow("header one byte over")
        << ok + "A: " + QByteArray(65536 - ok.size() - 6, 'a') + "\r\n\r\n"
        << true;
    QTest::newRow("status line without end")
        << QByteArray("HTTP/1.1 200 ") + QByteArray(70000, 'a') << true;
    QTest::newRow("100 header lines") << ok + QByteArray("A: 1\r\n").repeated(100) + "\r\n"
                                      << false;
    QTest::newRow("101 header lines") << ok + QByteArray("A: 1\r\n").repeated(101) + "\r\n" << true;
    QTest::newRow("100 header lines, folds among them")
        << ok + "A: 1\r\n" + QByteArray(" 1\r\n").repeated(99) + "\r\n"
        << false;
    QTest::newRow("101 header lines, folds among them")
        << ok + "A: 1\r\n" + QByteArray(" 1\r\n").repeated(100) + "\r\n"
        << true;
    QTest::newRow("folds over 64 KiB in a few lines")
        << ok + "A: 1\r\n" + (" " + QByteArray(1100, 'a') + "\r\n").repeated(60) + "\r\n"
        << true;
    QTest::newRow("interim answers count in")
        << QByteArray("HTTP/1.1 103 E\r\nA: 1\r\n\r\n").repeated(101) << true;
    QTest::newRow("body at 64 KiB")
        << ok + "Content-Length: 65536\r\n\r\n" + QByteArray(65536, 'x') << false;
    QTest::newRow("declared body over 64 KiB") << ok + "Content-Length: 65537\r\n\r\n" << true;
    QTest::newRow("close-delimited over 64 KiB") << ok + "\r\n" + QByteArray(65537, 'x') << true;
    QTest::newRow("chunk framing counts")
        << chunked + QByteArray("1\r\nx\r\n").repeated(11000) << true;
    QTest::newRow("one chunk over 64 KiB") << chunked + "10001\r\n" << true;
    QTest::newRow("chunk size line without end") << chunked + QByteArray(70000, '0') << true;
}

void TestHttpResponseParser::capsHoldWhateverArrives() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fails);
    for (const qsizetype piece : {bytes.size(), qsizetype(1), qsizetype(4096)}) {
        const TOutcome outcome = Parse(bytes, piece, false);
        QCOMPARE(outcome.state == State::Failed, fails);
    }
}

void TestHttpResponseParser::tellsWhetherTheConnectionCanCarryMore_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("reusable");

    QTest::newRow("length") << ok + "Content-Length: 1\r\n\r\na" << true;
    QTest::newRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << true;
    QTest::newRow("Connection: close") << ok + "Connection: keep-alive, close\r\nContent-Length: "
                                               "1\r\n\r\na"
                                       << false;
    QTest::newRow("Connection: close in a fold")
        << ok + "Connection: keep-alive,\r\n close\r\nContent-Length: 1\r\n\r\na" << false;
    QTest::newRow("bytes after the answer") << ok + "Content-Length: 1\r\n\r\nab" << false;
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na")
                              << false;
    QTest::newRow("unfinished") << ok + "Content-Length: 2\r\n\r\na" << false;
}

void TestHttpResponseParser::tellsWhetherTheConnectionCanCarryMore() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, reusable);
    THttpResponseParser parser;
    parser.Feed(BytesOf(bytes));
    QCOMPARE(parser.Reusable(), reusable);
}

// Each folding, with the whitespace around it, reads as one space; the field's own leading and
// trailing whitespace goes as on one line.
void TestHttpResponseParser::readsAFoldedFieldAsOneValue_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("one fold") << QByteArray("A: b\r\n c") << QByteArray("b c");
    QTest::newRow("whitespace around the fold")
        << QByteArray("A: b \t\r\n \t c \t") << QByteArray("b c");
    QTest::newRow("two folds") << QByteArray("A: b\r\n c\r\n\td") << QByteArray("b c d");
    QTest::newRow("first line empty") << QByteArray("A:\r\n  c") << QByteArray("c");
    QTest::newRow("continuation empty") << QByteArray("A: b\r\n \r\n\t") << QByteArray("b");
    QTest::newRow("continues the last field, not the first")
        << QByteArray("A: b\r\nC: d\r\n e") << QByteArray("b");
}

void TestHttpResponseParser::readsAFoldedFieldAsOneValue() {
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    THttpResponseParser parser;
    parser.Feed(BytesOf(ok + field + "\r\nContent-Length: 0\r\n\r\n"));
    QCOMPARE(parser.CurrentState(), State::Complete);
    QCOMPARE(ToQByteArray(parser.Header("a")), value);
}

QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "test_http_response_parser.moc"
