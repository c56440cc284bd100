// SPDX-License-Identifier: MIT

#include "platform/core/JsonDocument.h"

#include "platform/core/Exceptions.h"

#include <cstddef>

namespace {

// Turns a UTF-8 JSON text into a tree of TJsonValue. ReadText checks the size, skips a byte order
// mark and has ReadValue choose a method by the next byte; objects and arrays call ReadValue again
// for their contents. The methods share one position that only moves forward, and each leaves it
// just past what it read. Errors throw through Fail, so a caller never gets a partial tree.
constexpr std::size_t MaxNesting = 256;
constexpr std::size_t MaxTextBytes = 64 * 1024;

[[noreturn]] void Fail(const char* reason) {
    throw EJsonLoadError(TextOfAscii(reason));
}

bool IsDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

} // namespace

// A recursive descent over the bytes; the nesting cap bounds the recursion.
class TJsonReader {
public:
    // Keeps a view, not a copy: the bytes must outlive the reader.
    explicit TJsonReader(std::string_view data) : FData(data) {}

    TJsonValue ReadText() {
        // The byte order mark counts towards the cap; a text of exactly 65536 bytes still passes.
        if (FData.size() > MaxTextBytes) {
            Fail("JSON text too large");
        }
        if (FData.substr(0, 3) == "\xEF\xBB\xBF") {
            FPosition = 3;
        }
        SkipSpace();
        // Depth 0 is outside any container, so an outermost array or object is read at depth 1.
        TJsonValue value = ReadValue(0);
        SkipSpace();
        if (FPosition != FData.size()) {
            Fail("content after the JSON value");
        }
        return value;
    }

private:
    bool AtEnd() const { return FPosition >= FData.size(); }
    // At the end this gives NUL, which matches no digit or JSON punctuation, so number reading
    // needs no end checks. A real NUL in the text looks the same, so only AtEnd can tell the end.
    char Peek() const { return AtEnd() ? '\0' : FData[FPosition]; }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++FPosition;
        }
    }

    // Steps over the byte when it is next; a NUL inside the text is never taken for the end.
    bool Take(char byte) {
        if (AtEnd() || Peek() != byte) {
            return false;
        }
        ++FPosition;
        return true;
    }

    void Expect(char byte) {
        if (!Take(byte)) {
            Fail("unexpected character in JSON");
        }
    }

    TJsonValue ReadValue(std::size_t depth) {
        if (AtEnd()) {
            Fail("JSON text ends early");
        }
        switch (Peek()) {
        case '{':
            return ReadObject(depth + 1);
        case '[':
            return ReadArray(depth + 1);
        case '"': {
            TJsonValue value(TJsonValue::TKind::String);
            value.FText = ReadString();
            return value;
        }
        case 't':
            ReadLiteral("true");
            return TJsonValue(TJsonValue::TKind::True);
        case 'f':
            ReadLiteral("false");
            return TJsonValue(TJsonValue::TKind::False);
        case 'n':
            ReadLiteral("null");
            return TJsonValue(TJsonValue::TKind::Null);
        default:
            // Bytes that start no value land here too, and ReadNumber rejects them.
            return ReadNumber();
        }
    }

    // Compares just the literal's own length. In "truex" the x stays unread and fails in the
    // caller, which accepts only a comma, a closing bracket or the end there.
    void ReadLiteral(std::string_view literal) {
        if (FData.substr(FPosition, literal.size()) != literal) {
            Fail("invalid JSON literal");
        }
        FPosition += literal.size();
    }

    TJsonValue ReadObject(std::size_t depth) {
        // Depth 256 passes and 257 fails, before anything deeper is read.
        if (depth > MaxNesting) {
            Fail("JSON nested too deep");
        }
        Expect('{');
        TJsonValue object(TJsonValue::TKind::Object);
        SkipSpace();
        // The empty object is settled before the loop, so a name is required after each comma:
        // {"a":1,} fails at the name check.
        if (Take('}')) {
            return object;
        }
        do {
            SkipSpace();
            if (AtEnd() || Peek() != '"') {
                Fail("a JSON member without a name");
            }
            // Name and value are pushed in step, duplicates too, because Member uses the index of
            // a name to find its value.
            object.FNames.push_back(ReadString());
            SkipSpace();
            Expect(':');
            SkipSpace();
            object.FItems.push_back(ReadValue(depth));
            SkipSpace();
        } while (Take(','));
        Expect('}');
        return object;
    }

    TJsonValue ReadArray(std::size_t depth) {
        if (depth > MaxNesting) {
            Fail("JSON nested too deep");
        }
        Expect('[');
        TJsonValue array(TJsonValue::TKind::Array);
        SkipSpace();
        // Only an empty array may close here. In [1,] the bracket after the comma goes to
        // ReadValue, which finds no value and fails.
        if (Take(']')) {
            return array;
        }
        do {
            SkipSpace();
            array.FItems.push_back(ReadValue(depth));
            SkipSpace();
        } while (Take(','));
        Expect(']');
        return array;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    TJsonValue ReadNumber() {
        const std::size_t start = FPosition;
        if (Peek() == '-') {
            ++FPosition;
        }
        // A leading zero ends the integer part. For 01 this reads 0 and leaves the 1, which the
        // caller then rejects as unexpected.
        if (Peek() == '0') {
            ++FPosition;
        } else if (IsDigit(Peek())) {
            SkipDigits();
        } else {
            Fail("invalid JSON value");
        }
        if (Peek() == '.') {
            ++FPosition;
            if (!IsDigit(Peek())) {
                Fail("invalid JSON number");
            }
            SkipDigits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPosition;
            if (Peek() == '+' || Peek() == '-') {
                ++FPosition;
            }
            if (!IsDigit(Peek())) {
                Fail("invalid JSON number");
            }
            SkipDigits();
        }
        TJsonValue number(TJsonValue::TKind::Number);
        // The steps above let through only digits, signs, a point and e or E, so the slice is
        // ASCII.
        number.FText = TextOfAscii(FData.substr(start, FPosition - start));
        return number;
    }

    void SkipDigits() {
        while (IsDigit(Peek())) {
            ++FPosition;
        }
    }

    TString ReadString() {
        Expect('"');
        TString text;
        for (;;) {
            if (AtEnd()) {
                Fail("JSON string without its end");
            }
            // Unsigned, because where char is signed a byte from 0x80 up would be negative and be
            // taken for a control character below.
            const auto byte = static_cast<unsigned char>(FData[FPosition]);
            if (byte == '"') {
                ++FPosition;
                return text;
            }
            if (byte < 0x20) {
                Fail("control character in a JSON string");
            }
            if (byte == '\\') {
                ++FPosition;
                ReadEscape(text);
            } else if (byte < 0x80) {
                text += static_cast<char16_t>(byte);
                ++FPosition;
            } else {
                // ReadUtf8Sequence moves the position itself, past all bytes of the sequence.
                AppendCodePoint(text, ReadUtf8Sequence());
            }
        }
    }

    void ReadEscape(TString& text) {
        if (AtEnd()) {
            Fail("JSON string without its end");
        }
        const char escape = FData[FPosition++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            text += static_cast<char16_t>(escape);
            return;
        case 'b':
            text += u'\b';
            return;
        case 'f':
            text += u'\f';
            return;
        case 'n':
            text += u'\n';
            return;
        case 'r':
            text += u'\r';
            return;
        case 't':
            text += u'\t';
            return;
        case 'u':
            break;
        default:
            Fail("invalid escape in a JSON string");
        }
        // The four digits give one UTF-16 unit. A low surrogate cannot come first, and a high one
        // must be followed at once by a second escape holding a low one.
        const char16_t unit = ReadHexUnit();
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Fail("unpaired surrogate in a JSON string");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (FData.substr(FPosition, 2) != "\\u") {
                Fail("unpaired surrogate in a JSON string");
            }
            FPosition += 2;
            const char16_t low = ReadHexUnit();
            if (low < 0xDC00 || low > 0xDFFF) {
                Fail("unpaired surrogate in a JSON string");
            }
            text += unit;
            text += low;
            return;
        }
        text += unit;
    }

    char16_t ReadHexUnit() {
        // The position never passes the end, so this subtraction cannot wrap.
        if (FData.size() - FPosition < 4) {
            Fail("invalid escape in a JSON string");
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(FData[FPosition++]);
            if (digit < 0) {
                Fail("invalid escape in a JSON string");
            }
            // Each digit shifts the earlier ones up by four bits: 00E9 runs 0, 0, 14, then 14 * 16
            // + 9 = 233. Four digits reach 0xFFFF at most, which fits char16_t.
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return static_cast<char16_t>(value);
    }

    // One well-formed UTF-8 sequence of two to four bytes.
    char32_t ReadUtf8Sequence() {
        const auto* begin = reinterpret_cast<const unsigned char*>(FData.data());
        const auto* at = begin + FPosition;
        // The end pointer bounds the read, so a sequence cut off by the end of the text is not
        // read past it. The position is then taken from where the pointer stopped.
        const char32_t code = NextUtf8(at, begin + FData.size());
        if (code == NotACodePoint) {
            Fail("invalid UTF-8 in a JSON string");
        }
        FPosition = static_cast<std::size_t>(at - begin);
        return code;
    }

    std::string_view FData;
    std::size_t FPosition = 0;
};

// A linear search by name. The pointer leads into this value's own items, so it is valid only
// while this value lives and is not assigned to.
const TJsonValue* TJsonValue::Member(TStringView name) const {
    if (FKind != TKind::Object) {
        return nullptr;
    }
    for (std::size_t i = 0; i < FNames.size(); ++i) {
        if (FNames[i] == name) {
            return &FItems[i];
        }
    }
    return nullptr;
}

// The reader lasts for this call only; the value returned holds its own text and does not refer to
// the data.
TJsonValue ReadJson(std::string_view data) {
    return TJsonReader(data).ReadText();
}
