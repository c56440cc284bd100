// SPDX-License-Identifier: MIT

#include "resolver/ScreenNameInput.h"
#include "tests/support/DoctestText.h"
#include "tests/support/LookupResults.h"
#include "ui/ResultTable.h"

#include <doctest.h>

TEST_CASE("the lookups become a table of three columns") {
    CHECK(ResultTable({page(u"durov", u"user", u"1"), page(u"vk.com/club1", u"group", u"1"),
                       outcome(u"lost", TLookupOutcome::FailedLoad),
                       outcome(u"nobody", TLookupOutcome::Nobody),
                       refusal(u"a\"b\ttab", u"6", u"Too many requests per second"),
                       outcome(u"page", TLookupOutcome::UnknownType),
                       noRequest(u"vk.com/feed", NoPageLineText)}) ==
          u"Запрос\tТип\tid\r\n"
          u"durov\tпользователь\t1\r\n"
          u"vk.com/club1\tгруппа\t1\r\n"
          u"nobody\t\tне существует\r\n"
          u"a\"b tab\t\tОшибка API 6: Too many requests per second\r\n"
          u"page\t\t\r\n"
          u"vk.com/feed\t\tАдрес не ведёт на страницу пользователя, группы или приложения\r\n");
    CHECK(ResultTable({}) == u"Запрос\tТип\tid\r\n");
}

TEST_CASE("a cell holds no control and runs no formula") {
    struct TRowCase {
        const char* what;
        TString text;
        TString cell;
    };
    const TRowCase rows[] = {
        {"a formula", u"=1+1", u"'=1+1"},
        {"a link the server chose", u"=HYPERLINK(\"http://e.vil/\";\"1\")",
         u"'=HYPERLINK(\"http://e.vil/\";\"1\")"},
        {"a sum led by a sign", u"-2+3", u"'-2+3"},
        {"a plus", u"+7", u"'+7"},
        {"a mention, Excel's old formula sign", u"@durov", u"'@durov"},
        {"a formula behind a tab", u"\t=1+1", u"' =1+1"},
        {"a formula behind spaces", u"  @durov", u"'  @durov"},
        {"a sign inside", u"a=1+1", u"a=1+1"},
        {"a quote first", u"\"durov\" x", u"\"\"\"durov\"\" x\""},
        {"a quote inside", u"a\"b", u"a\"b"},
        {"breaks and controls", u"a\vb\fc\u0085d\re\nf\u2028g\u2029h", u"a b c d e f g h"},
        {"Qt's frame markers and noncharacters", u"a\uFDD0b\uFDD1c\uFDEFd\uFFFEe\uFFFFf\uFFFCg",
         u"a b c d e f g"},
        {"bidi controls go", u"\u202Eabc\u202C\u2067d\u2069\u200E\u200F\u061C", u"abcd"},
    };
    for (const TRowCase& row : rows) {
        CAPTURE(row.what);
        CHECK(TableCell(row.text) == row.cell);
    }
    // A refusal's words are cut as the log cuts them, and its controls are spaces there already.
    CHECK(ResultTable({refusal(u"=x", u"100", u"=cmd|' /C calc'!A0\u000B")}) ==
          u"Запрос\tТип\tid\r\n'=x\t\tОшибка API 100: =cmd|' /C calc'!A0 \r\n");
}
