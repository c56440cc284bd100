// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"
#include "tests/support/DoctestText.h"

#include <doctest.h>
#include <string>

namespace {

// A value written back compactly, strings as UTF-8 between quotes (unescaped), so that a row
// shows the whole tree it expects.
std::string quoted(const TJsonValue& value) {
    // Quotes, backslashes and control characters inside the text are copied raw, so a string
    // holding one quote comes out as three quotes. The result is for comparing with an expected
    // text, not for reading back as JSON.
    std::string text = "\"";
    text += Utf8Of(value.Text());
    text += '"';
    return text;
}

// Walks the tree depth first and calls itself for each item, so its stack use grows with the
// nesting of the value.
std::string shape(const TJsonValue& value) {
    using TKind = TJsonValue::TKind;
    switch (value.Kind()) {
    case TKind::Null:
        return "null";
    case TKind::False:
        return "false";
    case TKind::True:
        return "true";
    case TKind::Number:
        // The number's own text is used without conversion, so 1e5 and 1E+05 give different shapes
        // and a digit lost in reading would show.
        return Utf8Of(value.Text());
    case TKind::String:
        return quoted(value);
    case TKind::Array: {
        std::string text = "[";
        for (const TJsonValue& item : value.Items()) {
            // Anything beyond the opening bracket means an item is already written. This relies on
            // no item having an empty shape; an empty string still gives its two quotes.
            if (text.size() > 1) {
                text += ',';
            }
            text += shape(item);
        }
        return text + "]";
    }
    case TKind::Object: {
        std::string text = "{";
        // Names() and Items() run in parallel: the name at index i belongs to the item at index i.
        // Going by index keeps members in order and lets {"a":1,"a":2} show both.
        for (std::size_t i = 0; i < value.Items().size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            text += '"';
            text += Utf8Of(value.Names()[i]);
            text += "\":";
            text += shape(value.Items()[i]);
        }
        return text + "}";
    }
    }
    // Reached when the kind is none of those above; the empty text matches no row, so the check
    // would fail.
    return {};
}

// The innermost array is empty and counts as a level: depth 3 gives [[[]]].
std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The innermost value is the number 0, which adds no level: depth 2 gives {"a":{"a":0}}.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        text += "{\"a\":";
    }
    return text + "0" + std::string(depth, '}');
}

} // namespace

TEST_CASE("a JSON text is read into its tree") {
    struct TRow {
        const char* name;
        std::string text;
        std::string shape;
    };
    // Each row holds the input and the shape it must give. The escaped NUL row passes a length of
    // 5 (quote, a, NUL, b, quote), because a plain literal would end at the NUL. In the unicode
    // row the pair D83D DE00 must join into one character, U+1F600, written in UTF-8 as F0 9F 98
    // 80.
    const TRow rows[] = {
        {"VK's answer", R"({"response":{"object_id":1,"type":"user"}})",
         R"({"response":{"object_id":1,"type":"user"}})"},
        {"white space of all four kinds", " \t\r\n{ \"a\" :\n[ 1 , 2 ] }\r\n", R"({"a":[1,2]})"},
        {"scalars at the top", "\"x\"", "\"x\""},
        {"literals", "[true,false,null]", "[true,false,null]"},
        {"numbers keep their text",
         "[0,-0,10,-1.50,1e5,1E+05,2.5e-3,123456789012345678901234567890]",
         "[0,-0,10,-1.50,1e5,1E+05,2.5e-3,123456789012345678901234567890]"},
        {"a number past a double's range", "1e400", "1e400"},
        {"escapes", R"("\"\\\/\b\f\n\r\t")", "\"\"\\/\b\f\n\r\t\""},
        {"unicode escapes", R"("\u0041\u00e9\u042F\uD83D\uDE00")",
         "\"Aé\xD0\xAF\xF0\x9F\x98\x80\""},
        {"UTF-8 as it is", "\"Дуров \xF0\x9F\x98\x80\"", "\"Дуров \xF0\x9F\x98\x80\""},
        {"an escaped NUL", R"("a\u0000b")", std::string("\"a\0b\"", 5)},
        {"a byte order mark is skipped", "\xEF\xBB\xBF{}", "{}"},
        {"empty containers", R"([{},[],""])", R"([{},[],""])"},
        {"duplicate names all kept in order", R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
    };
    for (const TRow& row : rows) {
        // doctest runs the test case again for each subcase and tells subcases apart by name, file
        // and line. All rows share this line, so their names must differ or a row would be
        // skipped.
        SUBCASE(row.name) {
            CHECK(shape(ReadJson(row.text)) == row.shape);
        }
    }
}

TEST_CASE("a member is looked up by its exact name, the first of its name winning") {
    const TJsonValue object = ReadJson(R"({"a":1,"A":2,"a":3,"b":{"a":4}})");
    // REQUIRE ends the case on a null pointer, which the next line would otherwise dereference.
    REQUIRE(object.Member(u"a") != nullptr);
    CHECK(object.Member(u"a")->Text() == u"1");
    CHECK(object.Member(u"A")->Text() == u"2");
    CHECK(object.Member(u"c") == nullptr);
    CHECK(object.Member(u"b")->Member(u"a")->Text() == u"4");
    // Asking an array for a member gives null, the same as a missing name, and does not throw.
    CHECK(ReadJson("[1]").Member(u"a") == nullptr);
    CHECK(ReadJson(R"({"\u0061":5})").Member(u"a")->Text() == u"5");
}

TEST_CASE("a text that is not strict RFC 8259 JSON is refused") {
    struct TRow {
        const char* name;
        std::string text;
    };
    // Rows with a NUL inside give their length, or the text would stop there and test something
    // else. The non-breaking space row splits its literal because a hex escape takes in every hex
    // digit after it, here the 1. C0 AF and E0 80 AF are longer spellings of the slash, ED A0 80
    // spells the surrogate D800, and F4 90 80 80 would be 110000 hex, one past the last code
    // point.
    const TRow rows[] = {
        {"empty", ""},
        {"white space alone", " \n"},
        {"a byte order mark alone", "\xEF\xBB\xBF"},
        {"a byte order mark after white space", " \xEF\xBB\xBF{}"},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
        {"a UTF-16 text", std::string("\xFF\xFE{\0}\0", 6)},
        {"content after the value", "{} {}"},
        {"a NUL after the value", std::string("{}\0", 3)},
        {"a trailing comma in an object", R"({"a":1,})"},
        {"a trailing comma in an array", "[1,]"},
        {"a missing comma", "[1 2]"},
        {"a name without quotes", "{a:1}"},
        {"a name in single quotes", "{'a':1}"},
        {"no colon", R"({"a" 1})"},
        {"a comment", "[1/*x*/]"},
        {"white space JSON does not allow", "[\v1]"},
        {"a non-breaking space", "[\xC2\xA0"
                                 "1]"},
        {"a leading plus", "+1"},
        {"a leading zero", "01"},
        {"a bare point", "1."},
        {"a point first", ".5"},
        {"an empty exponent", "1e"},
        {"a hexadecimal number", "0x10"},
        {"infinity", "Infinity"},
        {"NaN", "NaN"},
        {"a minus alone", "-"},
        {"literals in capitals", "True"},
        {"a literal cut short", "nul"},
        {"a string without its end", "\"abc"},
        {"a raw tab in a string", "\"a\tb\""},
        {"a raw line feed in a string", "\"a\nb\""},
        {"an unknown escape", R"("\x41")"},
        {"a short unicode escape", R"("\u12")"},
        {"a unicode escape of non-hex", R"("\u12G4")"},
        {"a lone high surrogate", R"("\uD83D")"},
        {"a high surrogate before a non-surrogate", R"("\uD83D\u0041")"},
        {"a lone low surrogate", R"("\uDE00")"},
        {"invalid UTF-8", "\"\xFF\""},
        {"a lone continuation byte", "\"\x80\""},
        {"an overlong form", "\"\xC0\xAF\""},
        {"an overlong three-byte form", "\"\xE0\x80\xAF\""},
        {"a surrogate in UTF-8", "\"\xED\xA0\x80\""},
        {"past U+10FFFF", "\"\xF4\x90\x80\x80\""},
        {"a sequence cut short", "\"\xD0\""},
        {"an object without its end", R"({"a":1)"},
        {"an array without its end", "[1"},
        {"a closing bracket alone", "]"},
        {"mismatched brackets", "[}"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            // An exception of an unrelated type fails the check as much as no exception does.
            CHECK_THROWS_AS(ReadJson(row.text), EJsonLoadError);
        }
    }
}

TEST_CASE("arrays and objects nest 256 deep at most, and a text is 64 KiB at most") {
    CHECK(shape(ReadJson(nestedArrays(256))) == nestedArrays(256));
    CHECK(ReadJson(nestedObjects(256)).Kind() == TJsonValue::TKind::Object);
    // One level past the accepted depth. The 60000 brackets below stay under 65536 bytes, so the
    // size cap is not what refuses them.
    CHECK_THROWS_AS(ReadJson(nestedArrays(257)), EJsonLoadError);
    CHECK_THROWS_AS(ReadJson(nestedObjects(257)), EJsonLoadError);
    // Far past the cap: refused as the cap is reached, not by running out of stack.
    CHECK_THROWS_AS(ReadJson(std::string(60000, '[')), EJsonLoadError);

    const std::string head = "{\"a\":\"";
    const std::string tail = "\"}";
    // The head takes 6 bytes and the tail 2, leaving 65528 letters to make exactly 65536 bytes.
    const std::string atCap = head + std::string(64 * 1024 - head.size() - tail.size(), 'x') + tail;
    CHECK(ReadJson(atCap).Member(u"a")->Text().size() == atCap.size() - head.size() - tail.size());
    // White space after the value is allowed, so the added space can be refused only for making
    // the text 65537 bytes long.
    CHECK_THROWS_AS(ReadJson(atCap + " "), EJsonLoadError);
}

TEST_CASE("a failure to read JSON is a failed load") {
    try {
        ReadJson("{");
        // FAIL throws doctest's own exception, which the handler below does not catch, so the case
        // fails. Catching by the base type shows that code handling ELoadError also gets JSON
        // failures.
        FAIL("no failure");
    } catch (const ELoadError& error) {
        CHECK_FALSE(error.Message().empty());
    }
}
