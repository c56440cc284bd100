// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "resolver/AccessKeyTexts.h"
#include "resolver/ResolveRequest.h"
#include "tests/support/DoctestText.h"

#include <cstdio>
#include <doctest.h>
#include <string>
#include <vector>

namespace {

// Loads the answer as XML and hands the parsed document straight to InterpretAnswer, with no
// choice between XML and JSON. Nothing is caught, so a load or content error leaves the function
// and fails the calling test; use it for answers that must be accepted.
TResolveLines interpret(const std::string& answer, const TString& screenName) {
    TXMLDocument document;
    document.LoadFromXml(answer);
    TResolveLines lines;
    InterpretAnswer(document, screenName, lines);
    return lines;
}

// The request line expected for the screen name "abc". readBody fixes that name, so tables that go
// through it compare the first line with this constant or with an empty string.
const TString Abc = u"Запрос - \"abc\"";
// The result line expected when an answer holds no usable id. TFailure is a scoped enum, so its
// own None does not clash with this name.
const TString None = u"Пользователя/группы не существует";

// How reading a body ended: a normal return, an ELoadError or an EContentError. An exception of
// another kind is not translated and fails the test.
enum class TFailure { None, Load, Content };

// Carries the lines and the failure together, because a content error can leave the first line
// already written and the tests check exactly what remained.
struct TOutcome {
    TResolveLines lines;
    TFailure failure = TFailure::None;
};

// A fetched body as the worker reads it.
TOutcome readBody(const std::string& body, TKeyUse keyUse) {
    // Starts with empty lines and no failure, so a body that throws before anything is written
    // comes back with both lines empty.
    TOutcome outcome;
    TXMLDocument document;
    try {
        // The lines go in as an output argument that lives outside the try block. What was written
        // before a throw therefore survives and can be checked.
        InterpretBody(body, document, u"abc", outcome.lines, keyUse);
    } catch (const ELoadError&) {
        outcome.failure = TFailure::Load;
    } catch (const EContentError&) {
        outcome.failure = TFailure::Content;
    }
    // Reached after a caught failure as well as after success.
    return outcome;
}

// An answer whose response holds objects this deep, an id at the bottom.
std::string nested(int depth) {
    // For depth 2 the result is {"response":{"x":1}}. Level 0 opens the top-level object, so
    // nested(257) holds 257 open objects: that one and 256 named x.
    std::string text;
    for (int level = 0; level < depth; ++level) {
        text += level == 0 ? R"({"response":)" : R"({"x":)";
    }
    // One closing brace for each level opened keeps the JSON well formed, so a refusal can only
    // come from the depth. The parentheses select the count-and-character constructor.
    return text + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

// A text as an XML answer's element holds it: every character beyond printable ASCII, and the
// markup's own, as a character reference.
std::string xmlText(const TString& text) {
    std::string xml;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Wider than a UTF-16 unit, since two units may be joined into one code point below.
        char32_t point = text[at];
        // An XML character reference names a whole code point and may not name a surrogate, so a
        // pair has to be joined first. The bound on the next index keeps a high surrogate at the
        // very end from reading past the text.
        if (point >= 0xD800 && point < 0xDC00 && at + 1 < text.size()) {
            // For U+1F600, stored as D83D DE00: 0x3D shifted by 10 is 0xF400, plus 0x10000 is
            // 0x1F400, plus 0x200 is 0x1F600. The increment inside the index consumes the low
            // half, so the loop does not emit it again.
            point = 0x10000 + ((point - 0xD800) << 10) + (text[++at] - 0xDC00);
        }
        // DEL (0x7F) falls outside the range and becomes a reference. So do tabs and line ends,
        // which matters for a carriage return: an XML parser turns a literal one into a line feed,
        // but keeps one given as a reference.
        if (point >= 0x20 && point < 0x7F && point != '<' && point != '&') {
            xml += static_cast<char>(point);
        } else {
            // The number is decimal: a line feed becomes &#10;.
            xml += "&#" + std::to_string(static_cast<unsigned long>(point)) + ";";
        }
    }
    return xml;
}

// The same in a JSON string, each such UTF-16 unit as an escape.
std::string jsonText(const TString& text) {
    std::string json;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            json += static_cast<char>(unit);
        } else {
            // Room for the backslash, the u, four hex digits and the terminating zero. A char16_t
            // is at most 0xFFFF, so four digits are enough.
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            json += escape;
        }
    }
    return json;
}

// One table pastes this text straight into a JSON string, so it must stay free of quotes,
// backslashes and control characters.
const std::string NoToken = "User authorization failed: no access_token passed.";
// The quotes around v have to be escaped when this goes into JSON. At 116 characters it is below
// the 200 at which an error message is cut, so it is expected whole.
const std::string OldVersion = "Invalid request: versions below 5.81 are deprecated. Version "
                               "param should be passed as \"v\". Current version is 5.199";

} // namespace

// Pins the keyless form: the method name ends in .xml and the version is 5.18. Letters, digits and
// - . _ ~ stay as they are; each other UTF-8 byte becomes a percent sign and two upper-case hex
// digits, so U+0414, bytes D0 94, gives %D0%94.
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
    // doctest runs the test case again for each subcase, rebuilding the table every time.
    for (const TRow& row : rows) {
        // Subcases on the same source line are told apart by name, so row names must stay distinct
        // within a table or a row could be passed over.
        SUBCASE(row.name) {
            CHECK(BuildResolveRequest(row.screenName) ==
                  u"https://api.vk.ru/method/utils.resolveScreenName.xml?" + row.query);
        }
    }
}

// Here the method name has no .xml ending and the version is 5.199. The builder is given only the
// screen name, and the whole address is compared, so an extra parameter of any kind would fail the
// test.
TEST_CASE("with a key the request is VK's current form, and carries no key") {
    struct TRow {
        const char* name;
        TString screenName;
        TString query;
    };
    // In the row that tries to add a parameter, & = and # must come out as %26, %3D and %23. A raw
    // # would begin the fragment and cut the version off the request.
    const TRow rows[] = {
        {"plain", u"durov", u"screen_name=durov&v=5.199"},
        {"empty name is still sent", u"", u"screen_name=&v=5.199"},
        {"cannot add parameters", u"a&access_token=x#",
         u"screen_name=a%26access_token%3Dx%23&v=5.199"},
        {"cyrillic as utf-8", u"Дуров", u"screen_name=%D0%94%D1%83%D1%80%D0%BE%D0%B2&v=5.199"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CHECK(BuildKeyedResolveRequest(row.screenName) ==
                  u"https://api.vk.ru/method/utils.resolveScreenName?" + row.query);
        }
    }
}

// The id decides first: if it is missing or empty, the result says that no such user or group
// exists, whatever the type. Otherwise the type must match user, group or application exactly, and
// another type leaves the result line empty. A root element named error takes a separate path that
// builds the line from the code and message.
TEST_CASE("the answer becomes the request line and the result line") {
    struct TRow {
        const char* name;
        std::string answer;
        TString screenName;
        TString add;
        TString add1;
    };
    // Only direct children of the root are read, and the first of two with the same name counts.
    // The id is not trimmed or parsed: " 007x" gives two spaces after the colon, one from the
    // label and one from the id. Code 5 brings NoKeyHint even though interpret passes no key use,
    // so the three-argument call behaves as if there were no key.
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
         u"abc", Abc,
         u"Ошибка API 5: User authorization failed: no access_token passed." + NoKeyHint},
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
            // CHECK lets the test go on after a mismatch, so a failing row reports both lines.
            CHECK(lines.add == row.add);
            CHECK(lines.add1 == row.add1);
        }
    }
}

// The rows fix the order of work. An unreadable id throws before the request line is written; an
// unreadable type, code or message throws after it. Moving that write would change what the log
// shows for a broken answer.
TEST_CASE("a content error keeps the lines written before it") {
    struct TRow {
        const char* name;
        std::string answer;
        TString add;
    };
    // An element's value must be a single piece of text. A child element, a comment beside the
    // text, or text followed by CDATA is refused. In the last row the code 5 is readable but the
    // message is not, and the result line stays empty rather than holding half an error.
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
            // The steps of interpret are repeated here because its lines would be lost when the
            // exception passes through it.
            TXMLDocument document;
            document.LoadFromXml(row.answer);
            TResolveLines lines;
            // The macro catches the exception and continues, which lets the next two checks look
            // at the lines left behind.
            CHECK_THROWS_AS(InterpretAnswer(document, u"abc", lines), EXmlContentError);
            CHECK(lines.add == row.add);
            CHECK(lines.add1 == TString());
        }
    }
}

// The body itself picks the format. A byte order mark counts only at the very start, and white
// space may follow it before the opening brace of JSON. Text that is neither a JSON object nor
// well-formed XML is a failed load, as with the HTML page, whose br element is not closed.
TEST_CASE("an answer is read by its content: JSON, XML, or a failed load") {
    struct TRow {
        const char* name;
        std::string body;
        TFailure failure;
        TString add1;
    };
    const TRow rows[] = {
        {"XML", "<response><type>user</type><object_id>1</object_id></response>", TFailure::None,
         u"Тип: пользователь | id: 1"},
        {"JSON", R"({"response":{"object_id":1,"type":"user"}})", TFailure::None,
         u"Тип: пользователь | id: 1"},
        {"JSON after white space and a byte order mark",
         "\xEF\xBB\xBF \r\n\t{\"response\":{\"object_id\":1,\"type\":\"user\"}}", TFailure::None,
         u"Тип: пользователь | id: 1"},
        {"XML with a byte order mark", "\xEF\xBB\xBF<response/>", TFailure::None, None},
        {"VK's JSON refusal to the keyless request",
         "{\"error\":{\"error_code\":5,\"error_msg\":\"" + NoToken +
             "\",\"request_params\":[{\"key\":\"v\",\"value\":\"5.18\"}]}}",
         TFailure::None, u"Ошибка API 5: " + TextOfUtf8(NoToken) + NoKeyHint},
        {"a JSON array is neither", "[{\"response\":[]}]", TFailure::Load, u""},
        {"a JSON string is neither", "\"{}\"", TFailure::Load, u""},
        {"an HTML page", "<html><body>502<br></body></html>", TFailure::Load, u""},
        {"plain text", "Bad Gateway", TFailure::Load, u""},
        {"empty", "", TFailure::Load, u""},
        {"truncated JSON", R"({"response":{"object_id":1)", TFailure::Load, u""},
        {"JSON with a trailing comma", R"({"response":[],})", TFailure::Load, u""},
        {"a byte order mark after white space is no JSON", " \xEF\xBB\xBF{}", TFailure::Load, u""},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            const TOutcome outcome = readBody(row.body, TKeyUse::WithoutKey);
            CHECK(outcome.failure == row.failure);
            // This table has only successes and failed loads. A load fails before interpretation
            // starts, so even the request line is then empty; a new row with a content error would
            // need its own expected first line.
            CHECK(outcome.lines.add == (row.failure == TFailure::None ? Abc : TString()));
            CHECK(outcome.lines.add1 == row.add1);
        }
    }
}

// A missing, null or empty id gives the "does not exist" line, just as an empty element does in
// XML. An id may be a string or a number, but a type must be a string or null; another kind is a
// content error.
TEST_CASE("a JSON answer is read under the XML answer's rule") {
    struct TRow {
        const char* name;
        std::string body;
        TFailure failure;
        TString add;
        TString add1;
    };
    const TRow rows[] = {
        {"user", R"({"response":{"object_id":1,"type":"user"}})", TFailure::None, Abc,
         u"Тип: пользователь | id: 1"},
        {"group", R"({"response":{"type":"group","object_id":22822305}})", TFailure::None, Abc,
         u"Тип: группа | id: 22822305"},
        {"application", R"({"response":{"object_id":"7","type":"application"}})", TFailure::None,
         Abc, u"Тип: приложение | id: 7"},
        {"id kept as written", R"({"response":{"object_id":-0.50e+3,"type":"user"}})",
         TFailure::None, Abc, u"Тип: пользователь | id: -0.50e+3"},
        {"id as a string, copied as text", R"({"response":{"object_id":" 007x","type":"user"}})",
         TFailure::None, Abc, u"Тип: пользователь | id:  007x"},
        {"first of two members counts",
         R"({"response":{"object_id":1,"object_id":2,"type":"user","type":"group"}})",
         TFailure::None, Abc, u"Тип: пользователь | id: 1"},
        {"empty array response", R"({"response":[]})", TFailure::None, Abc, None},
        {"empty object response", R"({"response":{}})", TFailure::None, Abc, None},
        {"null response", R"({"response":null})", TFailure::None, Abc, None},
        {"no response", R"({})", TFailure::None, Abc, None},
        {"null id", R"({"response":{"object_id":null,"type":"user"}})", TFailure::None, Abc, None},
        {"empty id, whatever type says", R"({"response":{"object_id":"","type":"user"}})",
         TFailure::None, Abc, None},
        {"other type", R"({"response":{"object_id":5,"type":"page"}})", TFailure::None, Abc, u""},
        {"upper-case type is no match", R"({"response":{"object_id":5,"type":"USER"}})",
         TFailure::None, Abc, u""},
        {"null type", R"({"response":{"object_id":5,"type":null}})", TFailure::None, Abc, u""},
        {"no type", R"({"response":{"object_id":5}})", TFailure::None, Abc, u""},
        {"names are case-sensitive", R"({"Response":{"object_id":1,"type":"user"}})",
         TFailure::None, Abc, None},
        {"only the response's own members are read",
         R"({"response":{"item":{"object_id":1,"type":"user"}}})", TFailure::None, Abc, None},
        {"escapes and UTF-8 in a type", R"({"response":{"object_id":1,"type":"us\u0065r"}})",
         TFailure::None, Abc, u"Тип: пользователь | id: 1"},

        // Content errors: both lines empty for the id, the first line alone for the type.
        {"id of another kind: true", R"({"response":{"object_id":true,"type":"user"}})",
         TFailure::Content, u"", u""},
        {"id of another kind: array", R"({"response":{"object_id":[1],"type":"user"}})",
         TFailure::Content, u"", u""},
        {"id of another kind: object", R"({"response":{"object_id":{},"type":"user"}})",
         TFailure::Content, u"", u""},
        {"a response of another kind", R"({"response":[{"object_id":1}]})", TFailure::Content, u"",
         u""},
        {"a response that is a number", R"({"response":1})", TFailure::Content, u"", u""},
        {"type of another kind: number", R"({"response":{"object_id":1,"type":1}})",
         TFailure::Content, Abc, u""},
        {"type of another kind: object", R"({"response":{"object_id":1,"type":{"v":"user"}}})",
         TFailure::Content, Abc, u""},

        // Failed loads: both lines empty.
        {"top level not an object", R"([])", TFailure::Load, u"", u""},
        {"unescaped control character", "{\"response\":{\"type\":\"us\ter\"}}", TFailure::Load, u"",
         u""},
        {"nested too deep", nested(257), TFailure::Load, u"", u""},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            // The key use has no effect on these rows, since none of them holds an error report.
            const TOutcome outcome = readBody(row.body, TKeyUse::WithKey);
            CHECK(outcome.failure == row.failure);
            CHECK(outcome.lines.add == row.add);
            CHECK(outcome.lines.add1 == row.add1);
        }
    }
}

// Only codes 5 and 8 bring a hint. Without a key, or with a stored key that cannot be used, both
// do; with a key that was sent, only 5 does, because error 8 concerns the version and not the key.
TEST_CASE("VK's refusals give the same error line in either format, with a hint for a key") {
    struct TRow {
        const char* name;
        std::string code;
        std::string message;
        TKeyUse keyUse;
        TString add1;
    };
    const TString vk5 = u"Ошибка API 5: " + TextOfUtf8(NoToken);
    const TString vk8 = u"Ошибка API 8: " + TextOfUtf8(OldVersion);
    const TString badKey = u"Ошибка API 5: User authorization failed: invalid access_token (4).";
    // The code is compared whole, so 50 gets no hint although it begins with 5. A missing code
    // drops the number, and an empty message drops the colon, while the hint is still added after
    // "5".
    const TRow rows[] = {
        {"no key: error 5", "5", NoToken, TKeyUse::WithoutKey, vk5 + NoKeyHint},
        {"no key: error 8", "8", OldVersion, TKeyUse::WithoutKey, vk8 + NoKeyHint},
        {"a key refused: error 5", "5", "User authorization failed: invalid access_token (4).",
         TKeyUse::WithKey, badKey + RefusedKeyHint},
        {"a key: error 8 has no hint", "8", OldVersion, TKeyUse::WithKey, vk8},
        {"an unusable stored key: error 5", "5", NoToken, TKeyUse::StoredKeyUnusable,
         vk5 + UnusableKeyHint},
        {"an unusable stored key: error 8", "8", OldVersion, TKeyUse::StoredKeyUnusable,
         vk8 + UnusableKeyHint},
        {"other errors have none", "6", "Too many requests per second", TKeyUse::WithoutKey,
         u"Ошибка API 6: Too many requests per second"},
        {"a code that only begins with 5", "50", "m", TKeyUse::WithoutKey, u"Ошибка API 50: m"},
        {"no code, no hint", "", "m", TKeyUse::WithoutKey, u"Ошибка API: m"},
        {"no message", "5", "", TKeyUse::WithKey, u"Ошибка API 5" + RefusedKeyHint},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            std::string xml = "<error>";
            std::string json = "{\"error\":{";
            // An empty code leaves the element and the member out altogether, which tests an
            // absent code and not an empty one.
            if (!row.code.empty()) {
                xml += "<error_code>" + row.code + "</error_code>";
                // The code is written as a bare JSON number, so a row's code must be digits. The
                // trailing comma is valid because error_msg is added below in every case.
                json += "\"error_code\":" + row.code + ",";
            }
            std::string quoted;
            // Only quotes are escaped, so a message with a backslash or a control character would
            // need more here. The XML body takes the message as it is, so it must also be free of
            // < and &.
            for (const char byte : row.message) {
                quoted += byte == '"' ? std::string("\\\"") : std::string(1, byte);
            }
            xml += "<error_msg>" + row.message + "</error_msg></error>";
            json += "\"error_msg\":\"" + quoted + "\"}}";
            // Both formats are checked against the same expected line, so a difference between the
            // two readers shows up as a failure of one body.
            for (const std::string& body : {xml, json}) {
                // Both bodies run inside one subcase, so its name alone would not tell which
                // format failed.
                CAPTURE(body);
                const TOutcome outcome = readBody(body, row.keyUse);
                // A refusal that can be read counts as an answer, not as a failure: the error text
                // goes into the result line.
                CHECK(outcome.failure == TFailure::None);
                CHECK(outcome.lines.add == Abc);
                CHECK(outcome.lines.add1 == row.add1);
            }
        }
    }
    // Each hint must quote the menu item's text between « and ». Changing AccessKeyMenuItem
    // without its hints, or the other way round, fails here.
    SUBCASE("the hints name the window menu's item") {
        CHECK(NoKeyHint.find(u"«" + AccessKeyMenuItem + u"»") != TString::npos);
        CHECK(RefusedKeyHint.find(u"«" + AccessKeyMenuItem + u"»") != TString::npos);
        CHECK(UnusableKeyHint.find(u"«" + AccessKeyMenuItem + u"»") != TString::npos);
    }
    // The string "5" earns the same hint as the number 5. A null code counts as absent, so the
    // line has neither a number nor a hint.
    SUBCASE("a JSON code given as a string, or null") {
        CHECK(readBody(R"({"error":{"error_code":"5","error_msg":"m"}})", TKeyUse::WithoutKey)
                  .lines.add1 == u"Ошибка API 5: m" + NoKeyHint);
        CHECK(readBody(R"({"error":{"error_code":null,"error_msg":"m"}})", TKeyUse::WithoutKey)
                  .lines.add1 == u"Ошибка API: m");
    }
    SUBCASE("an error member of the wrong kind keeps the first line alone") {
        // The three bodies put the wrong kind in the message, in the code and in the error member
        // itself. The request line is written before any of them is read, so it stays.
        for (const char* body : {R"({"error":{"error_code":5,"error_msg":["m"]}})",
                                 R"({"error":{"error_code":true}})", R"({"error":"denied"})"}) {
            CAPTURE(body);
            const TOutcome outcome = readBody(body, TKeyUse::WithoutKey);
            CHECK(outcome.failure == TFailure::Content);
            CHECK(outcome.lines.add == Abc);
            CHECK(outcome.lines.add1 == TString());
        }
    }
}

TEST_CASE("an answer cannot write lines of its own in the log, XML or JSON") {
    enum class TField { Id, Type, Message, Code };
    struct TRow {
        const char* name;
        TField field;
        TString value;
        TFailure failure;
        TString add1; // for an accepted id, type or message
        bool xmlCanHoldIt = true;
    };
    const TString fakeLine = u"1\nТип: группа | id: 666";
    const TString longMessage(1000, u'x');
    const TString pairAtTheCut = TString(199, u'x') + u"\U0001F600tail";
    const TRow rows[] = {
        // An id is text, shown as it came, unless it would change the log's lines.
        {"id with a fraction", TField::Id, u"1.5", TFailure::None, u"Тип: пользователь | id: 1.5"},
        {"id with an exponent", TField::Id, u"1e400", TFailure::None,
         u"Тип: пользователь | id: 1e400"},
        {"negative id", TField::Id, u"-1", TFailure::None, u"Тип: пользователь | id: -1"},
        {"id with a space", TField::Id, u"12 34", TFailure::None, u"Тип: пользователь | id: 12 34"},
        {"id of 64 characters", TField::Id, TString(64, u'9'), TFailure::None,
         u"Тип: пользователь | id: " + TString(64, u'9')},
        {"id of 65 characters", TField::Id, TString(65, u'9'), TFailure::Content, u""},
        {"id of 65,000 digits", TField::Id, TString(65000, u'9'), TFailure::Content, u""},
        {"id with a line feed", TField::Id, fakeLine, TFailure::Content, u""},
        {"id with a carriage return", TField::Id, u"1\r2", TFailure::Content, u""},
        {"id with a tab", TField::Id, u"1\t2", TFailure::Content, u""},
        {"id with NUL", TField::Id, TString(u"1") + u'\0' + u"2", TFailure::Content, u"", false},
        {"id with an escape character", TField::Id, u"1\x1B[2J", TFailure::Content, u"", false},
        {"id with DEL", TField::Id, u"1\x7F", TFailure::Content, u""},
        {"id with next line (C1)", TField::Id,
         u"1\u0085"
         u"2",
         TFailure::Content, u""},
        {"id with the line separator", TField::Id,
         u"1\u2028"
         u"2",
         TFailure::Content, u""},
        {"id with the paragraph separator", TField::Id,
         u"1\u2029"
         u"2",
         TFailure::Content, u""},
        {"id with a right-to-left override", TField::Id,
         u"\u202E"
         u"666",
         TFailure::Content, u""},
        {"id with a left-to-right embedding", TField::Id,
         u"\u202A"
         u"1",
         TFailure::Content, u""},
        {"id with an isolate", TField::Id,
         u"\u2067"
         u"1\u2069",
         TFailure::Content, u""},
        {"id with a right-to-left mark", TField::Id, u"1\u200F", TFailure::Content, u""},
        {"id with a left-to-right mark", TField::Id, u"\u200E1", TFailure::Content, u""},
        {"id with the Arabic letter mark", TField::Id, u"1\u061C", TFailure::Content, u""},
        // Qt's frame markers, which QTextDocument shows as paragraph breaks, and their kin.
        {"id with Qt's frame markers", TField::Id,
         u"1\uFDD0Запрос - \"forged\"\uFDD1Тип: пользователь | id: 666", TFailure::Content, u""},
        {"id with the last of the noncharacters of Arabic Presentation Forms", TField::Id,
         u"1\uFDEF", TFailure::Content, u""},
        {"id with the object replacement character", TField::Id, u"1\uFFFC", TFailure::Content,
         u""},
        {"id with U+FFFE", TField::Id, u"1\uFFFE", TFailure::Content, u"", false},
        {"id with U+FFFF", TField::Id, u"1\uFFFF", TFailure::Content, u"", false},
        {"id with a character just outside the noncharacters", TField::Id, u"1\uFDCF",
         TFailure::None, u"Тип: пользователь | id: 1\uFDCF"},

        // A type the same: the first line alone stays.
        {"type with a line feed", TField::Type, u"user\nТип: группа", TFailure::Content, u""},
        {"type with a right-to-left override", TField::Type, u"\u202Euser", TFailure::Content, u""},
        {"type with next line (C1)", TField::Type, u"user\u0085", TFailure::Content, u""},
        {"type with a frame marker", TField::Type, u"user\uFDD1", TFailure::Content, u""},
        {"type with a right-to-left mark", TField::Type, u"user\u200F", TFailure::Content, u""},

        // An error's words: controls become spaces, bidi controls go, the rest cut short.
        {"message with a false line", TField::Message, u"m\r\nТип: группа | id: 666",
         TFailure::None, u"Ошибка API 6: m  Тип: группа | id: 666"},
        {"message with NUL and an escape character", TField::Message,
         TString(u"a") + u'\0' + u"\x1B[2Jb", TFailure::None, u"Ошибка API 6: a  [2Jb", false},
        {"message with separators and C1", TField::Message,
         u"a\u2028"
         u"b\u2029"
         u"c\u0085"
         u"d",
         TFailure::None, u"Ошибка API 6: a b c d"},
        {"message with bidi controls", TField::Message,
         u"\u202E"
         u"abc\u202C \u2066"
         u"d\u2069",
         TFailure::None, u"Ошибка API 6: abc d"},
        {"message with Qt's frame markers", TField::Message,
         u"m\uFDD0Запрос - \"forged\"\uFDD1Тип: пользователь | id: 666\uFFFC\uFDEF", TFailure::None,
         u"Ошибка API 6: m Запрос - \"forged\" Тип: пользователь | id: 666  "},
        {"message with noncharacters XML cannot hold", TField::Message, u"a\uFFFEb\uFFFFc",
         TFailure::None, u"Ошибка API 6: a b c", false},
        {"message with bidi marks", TField::Message, u"\u200Fa\u200Eb\u061C", TFailure::None,
         u"Ошибка API 6: ab"},
        {"long message cut with an ellipsis", TField::Message, longMessage, TFailure::None,
         u"Ошибка API 6: " + TString(200, u'x') + u"…"},
        {"message of the limit is whole", TField::Message, TString(200, u'x'), TFailure::None,
         u"Ошибка API 6: " + TString(200, u'x')},
        {"cut not inside a surrogate pair", TField::Message, pairAtTheCut, TFailure::None,
         u"Ошибка API 6: " + TString(199, u'x') + u"…"},
        {"code with a false line", TField::Code, u"6\nТип: группа", TFailure::None,
         u"Ошибка API 6 Тип: группа: m"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            TString id = u"1";
            TString type = u"user";
            TString code = u"6";
            TString message = u"m";
            const bool isError = row.field == TField::Message || row.field == TField::Code;
            (row.field == TField::Id     ? id
             : row.field == TField::Type ? type
             : row.field == TField::Code ? code
                                         : message) = row.value;
            std::string xml;
            std::string json;
            if (isError) {
                xml = "<error><error_code>" + xmlText(code) + "</error_code><error_msg>" +
                      xmlText(message) + "</error_msg></error>";
                json = "{\"error\":{\"error_code\":\"" + jsonText(code) + "\",\"error_msg\":\"" +
                       jsonText(message) + "\"}}";
            } else {
                xml = "<response><object_id>" + xmlText(id) + "</object_id><type>" + xmlText(type) +
                      "</type></response>";
                json = "{\"response\":{\"object_id\":\"" + jsonText(id) + "\",\"type\":\"" +
                       jsonText(type) + "\"}}";
            }
            std::vector<std::string> bodies{json};
            if (row.xmlCanHoldIt) {
                bodies.push_back(xml);
            }
            for (const std::string& body : bodies) {
                CAPTURE(body.substr(0, 120));
                const TOutcome outcome = readBody(body, TKeyUse::WithKey);
                CHECK(outcome.failure == row.failure);
                const bool idRefused = row.field == TField::Id && row.failure != TFailure::None;
                CHECK(outcome.lines.add == (idRefused ? TString() : Abc));
                CHECK(outcome.lines.add1 == row.add1);
            }
        }
    }
    SUBCASE("an id given as a JSON number is held to the same bound") {
        const std::string digits(65000, '9');
        CHECK(readBody(R"({"response":{"object_id":)" + digits + R"(,"type":"user"}})",
                       TKeyUse::WithKey)
                  .failure == TFailure::Content);
        CHECK(readBody(R"({"response":{"object_id":1e400,"type":"user"}})", TKeyUse::WithKey)
                  .lines.add1 == u"Тип: пользователь | id: 1e400");
    }
}
