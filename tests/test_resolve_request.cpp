// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "resolver/ResolveRequest.h"
#include "tests/support/DoctestText.h"

#include <doctest.h>
#include <string>

namespace {

TResolveLines interpret(const std::string& answer, const TString& screenName) {
    TXMLDocument document;
    document.LoadFromXml(answer);
    TResolveLines lines;
    InterpretAnswer(document, screenName, lines);
    return lines;
}

const TString Abc = u"Запрос - \"abc\"";
const TString None = u"Пользователя/группы не существует";

} // namespace

TEST_CASE("the request address carries the name, percent-encoded as UTF-8") {
    struct TRow {
        const char* name;
        TString screenName;
        TString query;
    };
    const TRow rows[] = {
        {"plain", u"durov", u"screen_name=durov&v=5.18"},
        {"empty name is still sent", u"", u"screen_name=&v=5.18"},
        {"unreserved kept", u"A-z.0_9~", u"screen_name=A-z.0_9~&v=5.18"},
        {"cannot add parameters", u"a&v=1#x?y", u"screen_name=a%26v%3D1%23x%3Fy&v=5.18"},
        {"spaces and plus", u"a b+c", u"screen_name=a%20b%2Bc&v=5.18"},
        {"percent and slash", u"100%/x", u"screen_name=100%25%2Fx&v=5.18"},
        {"cyrillic as utf-8", u"Дуров", u"screen_name=%D0%94%D1%83%D1%80%D0%BE%D0%B2&v=5.18"},
        {"outside the BMP", u"\U0001F600", u"screen_name=%F0%9F%98%80&v=5.18"},
        {"case kept", u"DuRoV", u"screen_name=DuRoV&v=5.18"},
        // UTF-8 holds no surrogate: one alone is sent as U+FFFD.
        {"unpaired high surrogate", {0xD83D, u'a'}, u"screen_name=%EF%BF%BDa&v=5.18"},
        {"unpaired low surrogate before a pair", TString{0xDE00} + u"\U0001F600",
         u"screen_name=%EF%BF%BD%F0%9F%98%80&v=5.18"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CHECK(BuildResolveRequest(row.screenName) ==
                  u"https://api.vk.ru/method/utils.resolveScreenName.xml?" + row.query);
        }
    }
}

TEST_CASE("the answer becomes the request line and the result line") {
    struct TRow {
        const char* name;
        std::string answer;
        TString screenName;
        TString add;
        TString add1;
    };
    const TRow rows[] = {
        {"user", "<response><type>user</type><object_id>1</object_id></response>", u"abc", Abc,
         u"Тип: пользователь | id: 1"},
        {"group, id first",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n <object_id>1</object_id>\n"
         " <type>group</type>\n</response>\n",
         u"abc", Abc, u"Тип: группа | id: 1"},
        {"application", "<response><type>application</type><object_id>7</object_id></response>",
         u"abc", Abc, u"Тип: приложение | id: 7"},
        {"empty root", "<response/>", u"abc", Abc, None},
        {"empty object_id, whatever type says",
         "<response><type>user</type><object_id></object_id></response>", u"abc", Abc, None},
        {"other type", "<response><type>page</type><object_id>5</object_id></response>", u"abc",
         Abc, u""},
        {"upper-case type is no match",
         "<response><type>USER</type><object_id>5</object_id></response>", u"abc", Abc, u""},
        {"empty type", "<response><type/><object_id>5</object_id></response>", u"abc", Abc, u""},
        {"id copied as text", "<response><type>group</type><object_id> 007x</object_id></response>",
         u"abc", Abc, u"Тип: группа | id:  007x"},
        {"element names are case-sensitive",
         "<response><Type>user</Type><Object_id>1</Object_id></response>", u"abc", Abc, None},
        {"first of two children counts",
         "<response><object_id>1</object_id><object_id>2</object_id><type>user</type></response>",
         u"abc", Abc, u"Тип: пользователь | id: 1"},
        {"only grandchildren are not read",
         "<response><item><object_id>1</object_id><type>user</type></item></response>", u"abc", Abc,
         None},
        {"root name plays no part",
         "<anything><type>user</type><object_id>3</object_id></anything>", u"abc", Abc,
         u"Тип: пользователь | id: 3"},
        {"name shown as typed, not encoded", "<response/>", u"a&b Дуров", u"Запрос - \"a&b Дуров\"",
         None},
        {"empty name ends in two quotes", "<response/>", u"", u"Запрос - \"\"", None},
        {"error report",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error>\n <error_code>5</error_code>\n"
         " <error_msg>User authorization failed: no access_token passed.</error_msg>\n"
         " <request_params list=\"true\"><param><key>v</key><value>5.18</value></param>"
         "</request_params>\n</error>\n",
         u"abc", Abc, u"Ошибка API 5: User authorization failed: no access_token passed."},
        {"error report without message", "<error><error_code>6</error_code></error>", u"abc", Abc,
         u"Ошибка API 6"},
        {"error report without code",
         "<error><error_msg>Too many requests per second</error_msg></error>", u"abc", Abc,
         u"Ошибка API: Too many requests per second"},
        {"empty error report", "<error/>", u"abc", Abc, u"Ошибка API"},
        {"error children under another root are ignored",
         "<response><error_code>5</error_code></response>", u"abc", Abc, None},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            const TResolveLines lines = interpret(row.answer, row.screenName);
            CHECK(lines.add == row.add);
            CHECK(lines.add1 == row.add1);
        }
    }
}

TEST_CASE("a content error keeps the lines written before it") {
    struct TRow {
        const char* name;
        std::string answer;
        TString add;
    };
    const TRow rows[] = {
        {"object_id holds an element",
         "<response><object_id><v>1</v></object_id><type>user</type></response>", u""},
        {"type holds an element",
         "<response><object_id>1</object_id><type><v>user</v></type></response>", Abc},
        {"type holds text and a comment",
         "<response><object_id>1</object_id><type>user<!-- x --></type></response>", Abc},
        {"error_code holds an element",
         "<error><error_code><n>5</n></error_code><error_msg>m</error_msg></error>", Abc},
        {"error_msg holds text and CDATA",
         "<error><error_code>5</error_code><error_msg>a<![CDATA[b]]></error_msg></error>", Abc},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            TXMLDocument document;
            document.LoadFromXml(row.answer);
            TResolveLines lines;
            CHECK_THROWS_AS(InterpretAnswer(document, u"abc", lines), EXmlContentError);
            CHECK(lines.add == row.add);
            CHECK(lines.add1 == TString());
        }
    }
}
