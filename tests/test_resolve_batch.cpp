// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"
#include "resolver/ListTh.h"
#include "resolver/RequestPacer.h"
#include "resolver/ResolveBatch.h"
#include "tests/support/DoctestText.h"

#include <doctest.h>
#include <optional>
#include <string>

namespace {

// Reads one string literal as an ECMAScript lexer does, from its opening quote; the text it
// stands for and where it ends, or none when it is no literal.
std::optional<std::pair<TString, std::size_t>> readLiteral(TStringView code) {
    if (code.empty() || code[0] != u'"') {
        return std::nullopt;
    }
    TString text;
    for (std::size_t at = 1; at < code.size(); ++at) {
        const char16_t unit = code[at];
        if (unit == u'"') {
            return std::make_pair(text, at + 1);
        }
        if (unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029) {
            return std::nullopt; // a line break ends no literal
        }
        if (unit != u'\\') {
            text += unit;
            continue;
        }
        if (++at == code.size()) {
            return std::nullopt;
        }
        if (code[at] == u'u') {
            if (at + 4 >= code.size()) {
                return std::nullopt;
            }
            text += static_cast<char16_t>(std::stoi(Utf8Of(code.substr(at + 1, 4)), nullptr, 16));
            at += 4;
        } else {
            text += code[at];
        }
    }
    return std::nullopt;
}

TString decodedQuery(const TString& address) {
    const std::string bytes = Utf8Of(address);
    std::string decoded;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '%' && at + 2 < bytes.size()) {
            decoded += static_cast<char>(std::stoi(bytes.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            decoded += bytes[at];
        }
    }
    return TextOfUtf8(decoded);
}

const TString None = u"Пользователя/группы не существует";

} // namespace

TEST_CASE("a name in the script is one literal that stands for it exactly") {
    const TString names[] = {u"durov",
                             u"a\"b",
                             u"back\\slash",
                             u"it's",
                             u"line\nbreak",
                             u"cr\rlf",
                             u"</script>",
                             u"x\"});return 1;//",
                             u"]);API.x();//",
                             u"Дуров",
                             {0x2028, u'z'},
                             u"\\\"",
                             u""};
    for (const TString& name : names) {
        CAPTURE(name);
        const TString literal = VkScriptStringLiteral(name);
        const auto read = readLiteral(literal);
        REQUIRE(read.has_value());
        CHECK(read->first == name);
        CHECK(read->second == literal.size()); // the literal ends where it was made to
        CHECK(literal.find(u'<') == TString::npos);
        CHECK(literal.find(u'\n') == TString::npos);
        // VK reads its scripts as JavaScript does, and the stand-ins as JSON does: both agree.
        const TJsonValue json = ReadJson(Utf8Of(literal));
        REQUIRE(json.Kind() == TJsonValue::TKind::String);
        CHECK(json.Text() == name);
    }
}

TEST_CASE("the batch request posts a script that calls utils.resolveScreenName for each name") {
    const TBatchRequest request = BuildBatchResolveRequest({u"durov", u"a\"b", u"id1", u"it's"});
    CHECK(request.Address == u"https://api.vk.ru/method/execute");
    const TString form = TextOfUtf8(request.Form);
    const TString prefix = u"code=";
    REQUIRE(form.substr(0, prefix.size()) == prefix);
    CHECK(form.substr(form.size() - 8) == u"&v=5.199");
    CHECK(form.find_first_of(u" \"\\'&#=", prefix.size()) == form.size() - 8);
    CHECK(decodedQuery(form.substr(prefix.size(), form.size() - prefix.size() - 8)) ==
          u"return [API.utils.resolveScreenName({\"screen_name\":\"durov\"}),"
          u"API.utils.resolveScreenName({\"screen_name\":\"a\\\"b\"}),"
          u"API.utils.resolveScreenName({\"screen_name\":\"id1\"}),"
          u"API.utils.resolveScreenName({\"screen_name\":\"it\\u0027s\"})];");

    SUBCASE("each name's share of the form is what it adds") {
        const std::size_t two = BuildBatchResolveRequest({u"durov", u"Дуров"}).Form.size();
        const std::size_t three =
            BuildBatchResolveRequest({u"durov", u"Дуров", u"\"\u0442'<"}).Form.size();
        CHECK(three - two == BatchFormBytesOf(u"\"\u0442'<"));
    }
}

TEST_CASE("a batch answer gives each name its lines") {
    std::vector<TLookupResult> given;
    for (const TString name : {u"durov", u"nobody", u"bad", u"club1", u"worse"}) {
        TLookupResult asked;
        asked.Given = asked.ScreenName = name;
        asked.Outcome = TLookupOutcome::NotLookedUp;
        given.push_back(asked);
    }
    const TBatchAnswer read = InterpretBatchAnswer(
        R"({"response":[{"object_id":1,"type":"user"},[],false,)"
        R"({"object_id":1,"type":"group"},false],"execute_errors":[)"
        R"({"method":"utils.resolveScreenName","error_code":100,"error_msg":"One"},)"
        R"({"method":"utils.resolveScreenName","error_code":29,"error_msg":"Two"}]})",
        given);
    REQUIRE(read.Results.size() == 5);
    CHECK(read.ErrorCode.empty());
    std::vector<TResolveLines> lines;
    std::vector<TString> codes;
    for (const TLookupResult& result : read.Results) {
        lines.push_back(ResultLines(result));
        codes.push_back(result.ErrorCode);
    }
    CHECK(lines[0].add == u"Запрос - \"durov\"");
    CHECK(lines[0].add1 == u"Тип: пользователь | id: 1");
    CHECK(lines[1].add1 == None);
    CHECK(lines[2].add == u"Запрос - \"bad\"");
    CHECK(lines[2].add1 == u"Ошибка API 100: One");
    CHECK(lines[3].add1 == u"Тип: группа | id: 1");
    CHECK(lines[4].add1 == u"Ошибка API 29: Two");
    CHECK(codes == std::vector<TString>{u"", u"", u"100", u"", u"29"});

    SUBCASE("the request refused as a whole") {
        const TBatchAnswer refused = InterpretBatchAnswer(
            R"({"error":{"error_code":6,"error_msg":"Too many requests per second"}})", given);
        CHECK(refused.Results.empty());
        CHECK(refused.ErrorCode == u"6");
        CHECK(refused.ErrorMessage == u"Too many requests per second");
    }
    SUBCASE("an answer that does not fit the names is a failed load") {
        CHECK_THROWS_AS(InterpretBatchAnswer(R"({"response":[[]]})", given), ELoadError);
        CHECK_THROWS_AS(InterpretBatchAnswer(R"({"response":{}})", given), ELoadError);
        CHECK_THROWS_AS(InterpretBatchAnswer("<response/>", given), ELoadError);
    }
}

TEST_CASE("a pasted text's lines are looked up without their white space, blank ones left out") {
    CHECK(ListLines(u" durov \r\n\r\n\t[id1|x]\n\u00A0\nvk.com/club1\r") ==
          std::vector<TString>{u"durov", u"[id1|x]", u"vk.com/club1"});
    CHECK(ListLines(u"one") == std::vector<TString>{u"one"});
    CHECK(ListLines(u"\n \n").empty());
}

TEST_CASE("at most three requests begin within a span") {
    using namespace std::chrono_literals;
    TRequestPacer pacer(3, 1000ms);
    const TRequestPacer::TClock::time_point start{};
    for (const auto at : {0ms, 10ms, 20ms}) {
        CHECK(pacer.NextStart(start + at) == start + at);
        pacer.Began(start + at);
    }
    CHECK(pacer.NextStart(start + 30ms) == start + 1000ms);
    pacer.Began(start + 1000ms);
    CHECK(pacer.NextStart(start + 1000ms) == start + 1010ms);
    CHECK(pacer.NextStart(start + 5000ms) == start + 5000ms);
}
