// SPDX-License-Identifier: MIT

#include "platform/fetch/HttpResponseParser.h"
#include "tests/support/DoctestText.h"

#include <algorithm>
#include <doctest.h>
#include <string>

using State = THttpResponseParser::TState;

namespace {

using namespace std::string_literals;

struct TOutcome {
    State state;
    int status;
    std::string body;
};

// Feeds the bytes in pieces of the given size, then tells of a close if asked.
TOutcome Parse(const std::string& bytes, std::size_t piece, bool closeAfter) {
    THttpResponseParser parser;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        parser.Feed(std::string_view(bytes).substr(at, piece));
    }
    if (closeAfter) {
        parser.FinishOnClose();
    }
    const bool complete = parser.CurrentState() == State::Complete;
    return {parser.CurrentState(), complete ? parser.Status() : 0,
            complete ? parser.Body() : std::string()};
}

std::string repeated(const std::string& piece, int times) {
    std::string whole;
    for (int index = 0; index < times; ++index) {
        whole += piece;
    }
    return whole;
}

const std::string ok = "HTTP/1.1 200 OK\r\n";

} // namespace

TEST_CASE("an answer reads the same in any pieces") {
    struct TRow {
        const char* name;
        std::string bytes;
        bool closeAfter;
        State state;
        int status;
        std::string body;
    };
    const auto failed = [](const char* name, const std::string& bytes, bool closeAfter = true) {
        return TRow{name, bytes, closeAfter, State::Failed, 0, ""};
    };
    const TRow rows[] = {
        {"length", ok + "Content-Length: 3\r\n\r\nabc", false, State::Complete, 200, "abc"},
        {"length, equal copies", ok + "Content-Length: 3\r\nContent-Length: 3, 3\r\n\r\nabc", false,
         State::Complete, 200, "abc"},
        {"zero length", ok + "Content-Length: 0\r\n\r\n", false, State::Complete, 200, ""},
        {"chunked",
         ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n01;x=y\r\nc\r\n0\r\nT: 1\r\n\r\n",
         false, State::Complete, 200, "abc"},
        {"close-delimited", ok + "\r\nabc", true, State::Complete, 200, "abc"},
        {"close-delimited, still open", ok + "\r\nabc", false, State::NeedMore, 0, ""},
        {"interim answers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nA: b\r\n\r\n" + ok +
             "Content-Length: 1\r\n\r\nx",
         false, State::Complete, 200, "x"},
        {"204 without body", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Complete, 204, ""},
        {"304 ignores its length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", false,
         State::Complete, 304, ""},
        {"status without reason", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", false,
         State::Complete, 404, ""},
        {"HTTP/1.0 close-delimited", "HTTP/1.0 200 OK\r\n\r\nab", true, State::Complete, 200, "ab"},
        {"folded line", ok + "A: b\r\n c\r\nContent-Length: 1\r\n\r\na", false, State::Complete,
         200, "a"},
        {"folded framing field, its first line empty",
         ok + "Transfer-Encoding:\r\n\t chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", false, State::Complete,
         200, "a"},
        {"folded trailer field",
         ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nT: 1\r\n 2\r\n\r\n", false,
         State::Complete, 200, "a"},

        failed("close before the header ends", ok + "Content-Length: 3\r\n"),
        failed("body shorter than declared", ok + "Content-Length: 5\r\n\r\nabc"),
        failed("chunked without last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n"),
        failed("chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\ng\r\na\r\n0\r\n\r\n"),
        failed("chunk size empty", ok + "Transfer-Encoding: chunked\r\n\r\n\r\na\r\n0\r\n\r\n"),
        failed("chunk size overflows",
               ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000001\r\na\r\n0\r\n\r\n", false),
        failed("chunk data longer than its size",
               ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false),
        failed("conflicting lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
               false),
        failed("negative length", ok + "Content-Length: -1\r\n\r\n", false),
        failed("length with a sign", ok + "Content-Length: +1\r\n\r\na", false),
        failed("length and chunked",
               ok + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
               false),
        failed("chunked twice",
               ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
               false),
        failed("compressed", ok + "Content-Encoding: gzip\r\nContent-Length: 1\r\n\r\na", false),
        failed("space before the colon", ok + "Content-Length : 1\r\n\r\na", false),
        failed("fold read as a space inside a length", ok + "Content-Length: 1\r\n 1\r\n\r\n11",
               false),
        failed("fold before any field", ok + " A: b\r\nContent-Length: 1\r\n\r\na", false),
        failed("fold of the status line", "HTTP/1.1 200\r\n OK\r\nContent-Length: 0\r\n\r\n",
               false),
        failed("fold before the final answer's first field",
               "HTTP/1.1 103 Early\r\nA: b\r\n\r\n" + ok + " c\r\nContent-Length: 0\r\n\r\n",
               false),
        failed("fold before any trailer field",
               ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n T: 1\r\n\r\n", false),
        failed("control character in a fold", ok + "A: b\r\n \x01\r\nContent-Length: 0\r\n\r\n",
               false),
        failed("bare LF", "HTTP/1.1 200 OK\nContent-Length: 1\n\na", false),
        failed("bare CR", ok + "A: b\rc\r\nContent-Length: 1\r\n\r\na", false),
        failed("HTTP/2 version", "HTTP/2 200 OK\r\n\r\n", false),
        failed("status out of range", "HTTP/1.1 099 Low\r\n\r\n", false),
        failed("switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", false),
        failed("nothing at all", ""),
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            for (const std::size_t piece :
                 {std::max<std::size_t>(row.bytes.size(), 1), std::size_t(1), std::size_t(7)}) {
                CAPTURE(piece);
                const TOutcome outcome = Parse(row.bytes, piece, row.closeAfter);
                CHECK(outcome.state == row.state);
                CHECK(outcome.status == row.status);
                CHECK(outcome.body == row.body);
            }
        }
    }
}

TEST_CASE("the caps hold whatever arrives") {
    struct TRow {
        const char* name;
        std::string bytes;
        bool fails;
    };
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const TRow rows[] = {
        {"header at 64 KiB", ok + "A: " + std::string(65536 - ok.size() - 7, 'a') + "\r\n\r\n",
         false},
        {"header one byte over", ok + "A: " + std::string(65536 - ok.size() - 6, 'a') + "\r\n\r\n",
         true},
        {"status line without end", "HTTP/1.1 200 " + std::string(70000, 'a'), true},
        {"100 header lines", ok + repeated("A: 1\r\n", 100) + "\r\n", false},
        {"101 header lines", ok + repeated("A: 1\r\n", 101) + "\r\n", true},
        {"100 header lines, folds among them", ok + "A: 1\r\n" + repeated(" 1\r\n", 99) + "\r\n",
         false},
        {"101 header lines, folds among them", ok + "A: 1\r\n" + repeated(" 1\r\n", 100) + "\r\n",
         true},
        {"folds over 64 KiB in a few lines",
         ok + "A: 1\r\n" + repeated(" " + std::string(1100, 'a') + "\r\n", 60) + "\r\n", true},
        {"interim answers count in", repeated("HTTP/1.1 103 E\r\nA: 1\r\n\r\n", 101), true},
        {"body at 64 KiB", ok + "Content-Length: 65536\r\n\r\n" + std::string(65536, 'x'), false},
        {"declared body over 64 KiB", ok + "Content-Length: 65537\r\n\r\n", true},
        {"close-delimited over 64 KiB", ok + "\r\n" + std::string(65537, 'x'), true},
        {"chunk framing counts", chunked + repeated("1\r\nx\r\n", 11000), true},
        {"one chunk over 64 KiB", chunked + "10001\r\n", true},
        {"chunk size line without end", chunked + std::string(70000, '0'), true},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            for (const std::size_t piece : {row.bytes.size(), std::size_t(1), std::size_t(4096)}) {
                CAPTURE(piece);
                const TOutcome outcome = Parse(row.bytes, piece, false);
                CHECK((outcome.state == State::Failed) == row.fails);
            }
        }
    }
}

TEST_CASE("the parser tells whether the connection can carry more") {
    struct TRow {
        const char* name;
        std::string bytes;
        bool reusable;
    };
    const TRow rows[] = {
        {"length", ok + "Content-Length: 1\r\n\r\na", true},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true},
        {"Connection: close", ok + "Connection: keep-alive, close\r\nContent-Length: 1\r\n\r\na",
         false},
        {"Connection: close in a fold",
         ok + "Connection: keep-alive,\r\n close\r\nContent-Length: 1\r\n\r\na", false},
        {"bytes after the answer", ok + "Content-Length: 1\r\n\r\nab", false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na", false},
        {"unfinished", ok + "Content-Length: 2\r\n\r\na", false},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            THttpResponseParser parser;
            parser.Feed(row.bytes);
            CHECK(parser.Reusable() == row.reusable);
        }
    }
}

// Each folding, with the whitespace around it, reads as one space; the field's own leading and
// trailing whitespace goes as on one line.
TEST_CASE("a folded field reads as one value") {
    struct TRow {
        const char* name;
        std::string field;
        std::string value;
    };
    const TRow rows[] = {
        {"one fold", "A: b\r\n c", "b c"},
        {"whitespace around the fold", "A: b \t\r\n \t c \t", "b c"},
        {"two folds", "A: b\r\n c\r\n\td", "b c d"},
        {"first line empty", "A:\r\n  c", "c"},
        {"continuation empty", "A: b\r\n \r\n\t", "b"},
        {"continues the last field, not the first", "A: b\r\nC: d\r\n e", "b"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            THttpResponseParser parser;
            parser.Feed(ok + row.field + "\r\nContent-Length: 0\r\n\r\n");
            CHECK(parser.CurrentState() == State::Complete);
            CHECK(parser.Header("a") == row.value);
        }
    }
}
