// SPDX-License-Identifier: MIT
// The program's own UTF-8 conversions, beside Qt's where the two agree (Qt's are compared only
// where the build has them). They part on ill-formed input: Qt writes an unpaired surrogate as
// '?' and reads each byte of a truncated sequence as an error of its own, where ours write U+FFFD
// and read the truncated sequence as one error, as the Unicode standard recommends.

#include "platform/core/Text.h"
#include "tests/support/DoctestText.h"
#include "tests/support/ReferenceText.h"

#include <doctest.h>
#include <string>

namespace {

using namespace std::string_literals;

// Tables of text and bytes drive the UTF-8 conversions both ways, with each row checked against a
// literal and, where its flag allows, against a reference conversion. The reference calls return
// an optional, so a build without them still checks the rows against their literals. After the
// tables come a strict reader of single characters, a hexadecimal digit reader and the white-space
// test. Bad is one U+FFFD as text; rows join several of them to state how many errors a byte
// sequence counts as.
const TString Bad(1, char16_t(0xFFFD));

// One row shape serves both directions: text is the input and utf8 the expected output when
// writing, and the reverse when reading. Where sameAsQt is false, only the literal is checked.
struct TConversion {
    const char* name;
    TString text;
    std::string utf8;
    bool sameAsQt;
};

} // namespace

TEST_CASE("text is written as UTF-8, an unpaired surrogate as U+FFFD") {
    // Some literals are split before the letter a because a hex escape takes in all hex digits
    // after it: "\xBDa" would be one escape too large for a char. The s suffix keeps an embedded
    // NUL, at which a plain literal would end.
    const TConversion rows[] = {
        {"empty", u"", "", true},
        {"ASCII, NUL included", u"a\0~"s, "a\0~"s, true},
        {"each length at its bounds",
         {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
         true},
        {"cyrillic", u"Дуров", "\xD0\x94\xD1\x83\xD1\x80\xD0\xBE\xD0\xB2", true},
        {"surrogate pairs at the ends of the range",
         {0xD800, 0xDC00, 0xDBFF, 0xDFFF},
         "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         true},
        {"high surrogate alone",
         {0xD83D, u'a'},
         "\xEF\xBF\xBD"
         "a",
         false},
        {"low surrogate alone",
         {0xDE00, u'a'},
         "\xEF\xBF\xBD"
         "a",
         false},
        {"high surrogate at the end", {u'a', 0xD83D}, "a\xEF\xBF\xBD", false},
        {"pair in the wrong order", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"two highs, then a low: the second pairs",
         {0xD83D, 0xD83D, 0xDE00},
         "\xEF\xBF\xBD\xF0\x9F\x98\x80",
         false},
    };
    for (const TConversion& row : rows) {
        // doctest enters the case again for each subcase it has not yet run and tells them apart
        // by name, so the names within a table must differ.
        SUBCASE(row.name) {
            CHECK(Utf8Of(row.text) == row.utf8);
            if (row.sameAsQt) {
                if (const auto reference = ReferenceUtf8Of(row.text)) {
                    CHECK(*reference == row.utf8);
                }
            }
        }
    }
}

TEST_CASE("UTF-8 is read with one U+FFFD for each invalid or truncated sequence") {
    // The count of Bad follows from where a sequence stops being possible. E0 cannot be followed
    // by 80, so E0 80 AF is three errors; E2 82 is a proper start that the letter a cuts off, so
    // it is one.
    const TConversion rows[] = {
        {"each length at its bounds",
         {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF},
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         true},
        {"NUL kept", u"a\0b"s, "a\0b"s, true},
        {"overlong two bytes", Bad + Bad + u"a",
         "\xC0\x80"
         "a",
         true},
        {"overlong three bytes", Bad + Bad + Bad + u"a",
         "\xE0\x80\xAF"
         "a",
         true},
        {"overlong four bytes", Bad + Bad + Bad + Bad + u"a",
         "\xF0\x8F\xBF\xBF"
         "a",
         true},
        {"encoded surrogate", Bad + Bad + Bad + u"a",
         "\xED\xA0\x80"
         "a",
         true},
        {"beyond U+10FFFF", Bad + Bad + Bad + Bad + u"a",
         "\xF4\x90\x80\x80"
         "a",
         true},
        {"no such lead byte", Bad + Bad + u"a",
         "\xF8\xFF"
         "a",
         true},
        {"continuation byte alone", u"a" + Bad + u"b",
         "a\x80"
         "b",
         true},
        {"truncated, then ASCII", Bad + u"a",
         "\xE2\x82"
         "a",
         false},
        {"truncated at the end", u"a" + Bad, "a\xF0\x9F\x98", false},
        {"truncated, then a new sequence", Bad + u"\x414", "\xE2\x82\xD0\x94", false},
        {"byte order mark kept, which Qt drops",
         {0xFEFF, u'a'},
         "\xEF\xBB\xBF"
         "a",
         false},
    };
    for (const TConversion& row : rows) {
        SUBCASE(row.name) {
            CHECK(TextOfUtf8(row.utf8) == row.text);
            if (row.sameAsQt) {
                if (const auto reference = ReferenceTextOfUtf8(row.utf8)) {
                    CHECK(*reference == row.text);
                }
            }
        }
    }
}

// XML and JSON refuse what TextOfUtf8 mends, and JSON goes on from where the reader leaves `at`.
TEST_CASE("UTF-8 read strictly is one well-formed character or none, the position kept") {
    // length is how far the reader must move: the bytes of the character read, or 0 on failure,
    // which leaves the caller at the offending byte.
    struct TRow {
        const char* name;
        std::string bytes;
        char32_t code;
        std::size_t length;
    };
    const TRow rows[] = {
        {"ASCII", "a", U'a', 1},
        {"two bytes", "\xD0\x94", 0x414, 2},
        {"three bytes, the least", "\xE0\xA0\x80", 0x800, 3},
        {"four bytes, the most", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"followed by more", "\xD0\x94\xD0\x94", 0x414, 2},
        {"overlong two bytes", "\xC0\x80", NotACodePoint, 0},
        {"overlong three bytes", "\xE0\x80\xAF", NotACodePoint, 0},
        {"encoded surrogate", "\xED\xA0\x80", NotACodePoint, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", NotACodePoint, 0},
        {"continuation byte alone", "\x80", NotACodePoint, 0},
        {"second byte no continuation", "\xD0\x20", NotACodePoint, 0},
        {"cut by the end", "\xF0\x9F\x98", NotACodePoint, 0},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            // The bytes are read as unsigned because char may be signed, and a byte such as 0xD0
            // would then be negative.
            const auto* begin = reinterpret_cast<const unsigned char*>(row.bytes.data());
            const auto* at = begin;
            CHECK(NextUtf8(at, begin + row.bytes.size()) == row.code);
            CHECK(static_cast<std::size_t>(at - begin) == row.length);
        }
    }
}

TEST_CASE("a hexadecimal digit is read in either case, from any width of character") {
    CHECK(HexValue('0') == 0);
    CHECK(HexValue('9') == 9);
    CHECK(HexValue('a') == 10);
    CHECK(HexValue(u'F') == 15);
    // These are the neighbours of the accepted ranges: '/' and ':' around 0-9, '@' and 'G' around
    // A-F, '`' and 'g' around a-f. U+0660 is a decimal digit to Unicode, but not a hexadecimal
    // one.
    for (const char32_t notDigit : {U'g', U'G', U'/', U':', U'@', U'`', U'\0', U'\x660'}) {
        CHECK(HexValue(notDigit) == -1);
    }
    // A negative char, as a byte past ASCII is, is no digit.
    CHECK(HexValue(static_cast<char>(0xC1)) == -1);
}

// The form reader trims and splits by it.
TEST_CASE("white space is known as Qt knows it" * doctest::skip(!ReferenceIsSpace(u' '))) {
    // The counter is wider than the unit it tests: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (char32_t code = 0; code <= 0xFFFF; ++code) {
        const auto unit = static_cast<char16_t>(code);
        CAPTURE(static_cast<unsigned>(code));
        // value() relies on the skip condition above, which leaves the case out when the reference
        // has no answer.
        REQUIRE(IsSpace(unit) == ReferenceIsSpace(unit).value());
    }
}
