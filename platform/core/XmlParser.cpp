// SPDX-License-Identifier: MIT

#include "platform/core/XmlParser.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using TKind = TXmlEvent::TKind;

enum class TEncoding {
    Utf8,
    Utf16, // either byte order, as the byte order mark shows
    Utf16Le,
    Utf16Be,
    Ascii,
    Latin1,
    Windows1251,
    Windows1252,
    Koi8R,
};

struct TEncodingName {
    std::string_view Name;
    TEncoding Encoding;
};

// The names by which a declaration may give an encoding we read, compared without case: what VK
// sends, and what a proxy or a gateway in front of it may put in its place. Any other is refused.
constexpr TEncodingName EncodingNames[] = {
    {"UTF-8", TEncoding::Utf8},         {"UTF-16", TEncoding::Utf16},
    {"UTF-16LE", TEncoding::Utf16Le},   {"UTF-16BE", TEncoding::Utf16Be},
    {"US-ASCII", TEncoding::Ascii},     {"ASCII", TEncoding::Ascii},
    {"ISO-8859-1", TEncoding::Latin1},  {"ISO_8859-1", TEncoding::Latin1},
    {"latin1", TEncoding::Latin1},      {"windows-1251", TEncoding::Windows1251},
    {"cp1251", TEncoding::Windows1251}, {"windows-1252", TEncoding::Windows1252},
    {"cp1252", TEncoding::Windows1252}, {"KOI8-R", TEncoding::Koi8R},
};

// The upper halves of the single-byte encodings with one. A byte a code page leaves unassigned
// (0x98 in windows-1251; 0x81, 0x8D, 0x8F, 0x90 and 0x9D in windows-1252) reads as the C1
// control of its value, as Windows itself and ICU read it.
constexpr char16_t Windows1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, //
};

constexpr char16_t Windows1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, //
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, //
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, //
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, //
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, //
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, //
};

constexpr char16_t Koi8R[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, // 0x80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590, //
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, // 0x90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, //
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, // 0xA0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, //
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, // 0xB0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9, //
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, // 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, //
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, // 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A, //
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, // 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, //
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, // 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A, //
};

const char16_t* UpperHalf(TEncoding encoding) {
    switch (encoding) {
    case TEncoding::Windows1251:
        return Windows1251;
    case TEncoding::Windows1252:
        return Windows1252;
    case TEncoding::Koi8R:
        return Koi8R;
    default:
        return nullptr;
    }
}

constexpr char32_t NotDecoded = 0xFFFFFFFF;

[[noreturn]] void Fail(const char* message) {
    throw ELoadError(TextOfAscii(message));
}

constexpr bool IsSpace(char32_t c) {
    return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

constexpr bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr bool IsNameStartChar(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// What each ASCII character may be in a Name: 2 its first character or any other, 1 any other
// but the first, 0 neither. Names are ASCII in nearly every document.
constexpr std::array<unsigned char, 0x80> AsciiNameClass = [] {
    std::array<unsigned char, 0x80> classes{};
    for (char32_t c = 0; c < 0x80; ++c) {
        classes[c] = IsNameStartChar(c) ? 2 : IsNameChar(c) ? 1 : 0;
    }
    return classes;
}();

// The end of the Name that starts at `at`; `at` itself when none does.
const char16_t* NameEnd(const char16_t* at) {
    for (const char16_t* p = at;;) {
        char32_t c = *p;
        if (c < 0x80) {
            if (AsciiNameClass[c] < (p == at ? 2 : 1)) {
                return p;
            }
            ++p;
            continue;
        }
        std::size_t width = 1;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Decoding left no surrogate unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            width = 2;
        }
        if (!(p == at ? IsNameStartChar(c) : IsNameChar(c))) {
            return p;
        }
        p += width;
    }
}

bool SkipSpace(const char16_t*& at) {
    const char16_t* from = at;
    while (IsSpace(*at)) {
        ++at;
    }
    return at != from;
}

bool StartsWith(const char16_t* at, std::string_view ascii) {
    for (const char c : ascii) {
        if (*at++ != static_cast<char16_t>(c)) {
            return false;
        }
    }
    return true;
}

char16_t* WriteCodePoint(char16_t* to, char32_t code) {
    if (code < 0x10000) {
        *to++ = static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        *to++ = static_cast<char16_t>(0xD800 | (code >> 10));
        *to++ = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
    return to;
}

void AppendCodePoint(TString& out, char32_t code) {
    char16_t units[2];
    out.append(units, WriteCodePoint(units, code));
}

char32_t NextUtf8(const unsigned char*& at, const unsigned char* end) {
    const unsigned char lead = *at++;
    if (lead < 0x80) {
        return lead;
    }
    std::ptrdiff_t extra = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return NotDecoded;
    }
    if (end - at < extra) {
        return NotDecoded;
    }
    for (std::ptrdiff_t i = 0; i < extra; ++i) {
        if ((at[i] & 0xC0) != 0x80) {
            return NotDecoded;
        }
        code = (code << 6) | (at[i] & 0x3F);
    }
    at += extra;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return NotDecoded;
    }
    return code;
}

char32_t NextUtf16(const unsigned char*& at, const unsigned char* end, bool bigEndian) {
    auto unit = [&]() -> char32_t {
        const char32_t value = bigEndian ? (at[0] << 8 | at[1]) : (at[1] << 8 | at[0]);
        at += 2;
        return value;
    };
    if (end - at < 2) {
        at = end;
        return NotDecoded;
    }
    const char32_t high = unit();
    if (high < 0xD800 || high > 0xDFFF) {
        return high;
    }
    if (high > 0xDBFF || end - at < 2) {
        return NotDecoded;
    }
    const char32_t low = unit();
    if (low < 0xDC00 || low > 0xDFFF) {
        return NotDecoded;
    }
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Decodes the bytes into `out`, line ends normalised to LF as XML reads them before parsing.
// Returns why it stopped before the end, or null.
const char* DecodeInto(TString& out, TEncoding encoding, std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    // No encoding we read takes fewer bytes than UTF-16 units: the text is written in place.
    const std::size_t start = out.size();
    out.resize(start + bytes.size());
    char16_t* to = out.data() + start;
    const bool asciiBased = encoding != TEncoding::Utf16 && encoding != TEncoding::Utf16Le &&
                            encoding != TEncoding::Utf16Be;
    const char* stop = nullptr;
    bool afterCarriageReturn = false;
    while (at < end) {
        if (asciiBased) {
            // Printable ASCII, most of any document, is itself in every 8-bit encoding we read.
            const auto* run = at;
            while (at < end && *at >= 0x20 && *at < 0x80) {
                *to++ = *at++;
            }
            if (at != run) {
                afterCarriageReturn = false;
                if (at == end) {
                    break;
                }
            }
        }
        char32_t c = NotDecoded;
        const char* malformed = "malformed UTF-8";
        switch (encoding) {
        case TEncoding::Utf8:
            c = NextUtf8(at, end);
            break;
        case TEncoding::Utf16:
        case TEncoding::Utf16Le:
        case TEncoding::Utf16Be:
            c = NextUtf16(at, end, encoding == TEncoding::Utf16Be);
            malformed = "malformed UTF-16";
            break;
        case TEncoding::Windows1251:
        case TEncoding::Windows1252:
        case TEncoding::Koi8R:
            c = *at < 0x80 ? *at : UpperHalf(encoding)[*at - 0x80];
            ++at;
            break;
        case TEncoding::Ascii:
            c = *at < 0x80 ? *at : NotDecoded;
            ++at;
            malformed = "byte outside US-ASCII";
            break;
        case TEncoding::Latin1:
            c = *at++;
            break;
        }
        if (c == NotDecoded) {
            stop = malformed;
            break;
        }
        if (!IsXmlChar(c)) {
            stop = "character not allowed in XML";
            break;
        }
        if (c == '\n' && afterCarriageReturn) {
            afterCarriageReturn = false;
            continue;
        }
        afterCarriageReturn = c == '\r';
        to = WriteCodePoint(to, afterCarriageReturn ? U'\n' : c);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return stop;
}

// The document's first units, bytes or UTF-16 code units, as its declaration is read from them.
class TUnits {
public:
    TUnits(std::string_view bytes, std::size_t width, bool bigEndian)
        : FBytes(bytes), FWidth(width), FBigEndian(bigEndian) {}

    // The unit at `index`, or 0 past the end.
    char32_t operator[](std::size_t index) const {
        if (index >= FBytes.size() / FWidth) {
            return 0;
        }
        const auto* unit = reinterpret_cast<const unsigned char*>(FBytes.data()) + index * FWidth;
        if (FWidth == 1) {
            return unit[0];
        }
        return FBigEndian ? (unit[0] << 8 | unit[1]) : (unit[1] << 8 | unit[0]);
    }

private:
    std::string_view FBytes;
    std::size_t FWidth;
    bool FBigEndian;
};

struct TDeclaration {
    std::size_t End = 0;  // the units it takes; 0 without a declaration
    std::string Encoding; // as declared; empty when not
};

bool IsEncodingName(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !name.empty() && letter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) {
               return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
           });
}

TDeclaration ReadDeclaration(const TUnits& units) {
    std::size_t at = 0;
    auto startsWith = [&](std::string_view word) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (units[at + i] != static_cast<unsigned char>(word[i])) {
                return false;
            }
        }
        return true;
    };
    auto skipSpace = [&] {
        const std::size_t from = at;
        while (IsSpace(units[at])) {
            ++at;
        }
        return at != from;
    };
    // `name`, an equals sign and a quoted value of printable ASCII.
    auto value = [&](std::string_view name) {
        at += name.size();
        skipSpace();
        if (units[at] != '=') {
            Fail("malformed XML declaration");
        }
        ++at;
        skipSpace();
        const char32_t quote = units[at];
        if (quote != '"' && quote != '\'') {
            Fail("malformed XML declaration");
        }
        std::string text;
        for (++at; units[at] != quote; ++at) {
            if (units[at] < 0x20 || units[at] > 0x7E) {
                Fail("malformed XML declaration");
            }
            text += static_cast<char>(units[at]);
        }
        ++at;
        return text;
    };

    if (!startsWith("<?xml") || !IsSpace(units[5])) {
        return {};
    }
    at = 5;
    skipSpace();
    if (!startsWith("version")) {
        Fail("malformed XML declaration");
    }
    // A 1.x document is read as 1.0, as XML 1.0 (fifth edition) has its processors do.
    const std::string version = value("version");
    if (version.size() < 3 || !version.starts_with("1.") ||
        !std::all_of(version.begin() + 2, version.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        Fail("unsupported XML version");
    }
    TDeclaration declaration;
    bool space = skipSpace();
    if (space && startsWith("encoding")) {
        declaration.Encoding = value("encoding");
        if (!IsEncodingName(declaration.Encoding)) {
            Fail("malformed encoding name");
        }
        space = skipSpace();
    }
    if (space && startsWith("standalone")) {
        const std::string standalone = value("standalone");
        if (standalone != "yes" && standalone != "no") {
            Fail("malformed XML declaration");
        }
        skipSpace();
    }
    if (!startsWith("?>")) {
        Fail("malformed XML declaration");
    }
    declaration.End = at + 2;
    return declaration;
}

TEncoding EncodingNamed(std::string_view name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const TEncodingName& known : EncodingNames) {
        if (std::equal(name.begin(), name.end(), known.Name.begin(), known.Name.end(),
                       [&](char a, char b) { return lower(a) == lower(b); })) {
            return known.Encoding;
        }
    }
    Fail("unsupported encoding");
}

TXmlEvent Event(TKind kind, TStringView name = {}, TString value = {}) {
    return TXmlEvent{kind, TString(name), std::move(value)};
}

} // namespace

TXmlParser::TXmlParser(std::string_view data) {
    Decode(data);
}

void TXmlParser::Decode(std::string_view data) {
    // What the first bytes show: a byte order mark, or the "<?" of a declaration in UTF-16.
    auto startsWith = [&](std::string_view prefix) {
        return data.substr(0, prefix.size()) == prefix;
    };
    TEncoding found = TEncoding::Utf8;
    bool byteOrderMark = true;
    std::size_t start = 0;
    if (startsWith("\xEF\xBB\xBF")) {
        start = 3;
    } else if (startsWith("\xFF\xFE")) {
        found = TEncoding::Utf16Le, start = 2;
    } else if (startsWith("\xFE\xFF")) {
        found = TEncoding::Utf16Be, start = 2;
    } else {
        byteOrderMark = false;
        if (startsWith(std::string_view("<\0?\0", 4))) {
            found = TEncoding::Utf16Le;
        } else if (startsWith(std::string_view("\0<\0?", 4))) {
            found = TEncoding::Utf16Be;
        }
    }
    const bool utf16 = found != TEncoding::Utf8;
    const std::size_t width = utf16 ? 2 : 1;
    data.remove_prefix(start);

    const TDeclaration declaration =
        ReadDeclaration(TUnits(data, width, found == TEncoding::Utf16Be));
    TEncoding encoding = found;
    const TEncoding declared =
        declaration.Encoding.empty() ? found : EncodingNamed(declaration.Encoding);
    // UTF-16 begins with its byte order mark; without one, only a declaration that names the
    // byte order says what the "<?" in 16-bit units already shows.
    if (utf16 && !byteOrderMark && (declaration.Encoding.empty() || declared != found)) {
        Fail("UTF-16 without a byte order mark");
    }
    if (!declaration.Encoding.empty()) {
        const bool declaredUtf16 = declared == TEncoding::Utf16 || declared == TEncoding::Utf16Le ||
                                   declared == TEncoding::Utf16Be;
        const bool matches = utf16 ? declared == TEncoding::Utf16 || declared == found
                                   : !declaredUtf16 && (!byteOrderMark || declared == found);
        if (!matches) {
            Fail("declared encoding does not match the document");
        }
        if (!utf16) {
            encoding = declared;
        }
    }
    data.remove_prefix(std::min(data.size(), declaration.End * width));

    FText.reserve(data.size() + 1);
    FStopReason = DecodeInto(FText, encoding, data);
    FText += u'\0';
    FAt = FText.data();
}

void TXmlParser::FailAt(const char16_t* at, const char* message) const {
    // Text that stops early stops where decoding did: that is the fault to name.
    ::Fail(*at == 0 && FStopReason ? FStopReason : message);
}

TXmlEvent TXmlParser::Next() {
    if (FPendingEnd) {
        FPendingEnd = false;
        const TStringView name = FOpenElements.back();
        FOpenElements.pop_back();
        if (FOpenElements.empty()) {
            FPlace = TPlace::Epilog;
        }
        return Event(TKind::EndElement, name);
    }
    switch (FPlace) {
    case TPlace::Finished:
        return Event(TKind::EndOfDocument);
    case TPlace::Refused:
        Fail("document type declarations are not read");
    case TPlace::Prolog:
    case TPlace::Epilog:
        // Whitespace around the root element is no content.
        SkipSpace(FAt);
        break;
    case TPlace::Content:
        break;
    }
    if (*FAt == u'<') {
        return Markup();
    }
    if (*FAt == 0) {
        if (FPlace == TPlace::Content) {
            FailAt(FAt, "unclosed element");
        }
        if (FStopReason) {
            Fail(FStopReason);
        }
        if (FPlace == TPlace::Prolog) {
            Fail("no root element");
        }
        FPlace = TPlace::Finished;
        return Event(TKind::EndOfDocument);
    }
    if (FPlace != TPlace::Content) {
        Fail("text outside the root element");
    }
    return CharacterData();
}

TXmlEvent TXmlParser::Markup() {
    const char16_t* at = FAt + 1;
    if (*at == u'/') {
        return EndTag();
    }
    if (*at == u'?') {
        return ProcessingInstruction();
    }
    if (*at != u'!') {
        return StartTag();
    }
    if (StartsWith(at, "!--")) {
        return Comment();
    }
    if (StartsWith(at, "![CDATA[")) {
        if (FPlace != TPlace::Content) {
            Fail("CDATA section outside the root element");
        }
        return CData();
    }
    if (StartsWith(at, "!DOCTYPE")) {
        if (FPlace != TPlace::Prolog) {
            Fail("document type declaration after the root element started");
        }
        // Reported before a byte of it is read: its internal subset could be large or hostile.
        FPlace = TPlace::Refused;
        return Event(TKind::DocumentType);
    }
    FailAt(at + 1, "malformed markup");
}

TXmlEvent TXmlParser::StartTag() {
    if (FPlace == TPlace::Epilog) {
        Fail("a second root element");
    }
    const char16_t* at = FAt + 1;
    const char16_t* nameEnd = NameEnd(at);
    if (nameEnd == at) {
        FailAt(at, "malformed start tag");
    }
    const TStringView name(at, static_cast<std::size_t>(nameEnd - at));
    at = nameEnd;
    FAttributeNames.clear();
    bool empty = false;
    for (;;) {
        const bool space = SkipSpace(at);
        if (*at == u'>') {
            ++at;
            break;
        }
        if (at[0] == u'/' && at[1] == u'>') {
            at += 2;
            empty = true;
            break;
        }
        const char16_t* attributeEnd = NameEnd(at);
        if (!space || attributeEnd == at) {
            FailAt(at, "malformed start tag");
        }
        FAttributeNames.emplace_back(at, static_cast<std::size_t>(attributeEnd - at));
        at = attributeEnd;
        SkipSpace(at);
        if (*at != u'=') {
            FailAt(at, "malformed attribute");
        }
        ++at;
        SkipSpace(at);
        const char16_t quote = *at;
        if (quote != u'"' && quote != u'\'') {
            FailAt(at, "malformed attribute");
        }
        // The document keeps no attributes: their values are checked, not built.
        for (++at; *at != quote;) {
            if (*at == u'&') {
                Reference(at, nullptr);
            } else if (*at == u'<') {
                Fail("\"<\" in an attribute value");
            } else if (*at == 0) {
                FailAt(at, "unterminated attribute value");
            } else {
                ++at;
            }
        }
        ++at;
    }
    // Sorted rather than compared pairwise, so that a tag with many attributes stays linear-ish.
    if (FAttributeNames.size() > 1) {
        std::sort(FAttributeNames.begin(), FAttributeNames.end());
        if (std::adjacent_find(FAttributeNames.begin(), FAttributeNames.end()) !=
            FAttributeNames.end()) {
            Fail("attribute given twice");
        }
    }
    FAt = at;
    FPlace = TPlace::Content;
    FOpenElements.push_back(name);
    FPendingEnd = empty;
    return Event(TKind::StartElement, name);
}

TXmlEvent TXmlParser::EndTag() {
    if (FPlace != TPlace::Content) {
        Fail("end tag outside the root element");
    }
    const char16_t* at = FAt + 2;
    const char16_t* nameEnd = NameEnd(at);
    const TStringView name(at, static_cast<std::size_t>(nameEnd - at));
    at = nameEnd;
    SkipSpace(at);
    if (name.empty() || *at != u'>') {
        FailAt(at, "malformed end tag");
    }
    if (name != FOpenElements.back()) {
        Fail("end tag does not match the start tag");
    }
    FAt = at + 1;
    FOpenElements.pop_back();
    if (FOpenElements.empty()) {
        FPlace = TPlace::Epilog;
    }
    return Event(TKind::EndElement, name);
}

TXmlEvent TXmlParser::ProcessingInstruction() {
    const char16_t* at = FAt + 2;
    const char16_t* targetEnd = NameEnd(at);
    const TStringView target(at, static_cast<std::size_t>(targetEnd - at));
    if (target.empty()) {
        FailAt(at, "malformed processing instruction");
    }
    // "xml" in any case is reserved; the declaration itself was read before parsing began.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
    if (target.size() == 3 && lower(target[0]) == u'x' && lower(target[1]) == u'm' &&
        lower(target[2]) == u'l') {
        Fail("XML declaration not at the start of the document");
    }
    at = targetEnd;
    if (!SkipSpace(at) && !StartsWith(at, "?>")) {
        FailAt(at, "malformed processing instruction");
    }
    const char16_t* data = at;
    while (!StartsWith(at, "?>")) {
        if (*at == 0) {
            FailAt(at, "unterminated processing instruction");
        }
        ++at;
    }
    FAt = at + 2;
    return Event(TKind::ProcessingInstruction, target,
                 TString(data, static_cast<std::size_t>(at - data)));
}

TXmlEvent TXmlParser::Comment() {
    const char16_t* start = FAt + 4;
    const char16_t* at = start;
    while (!StartsWith(at, "--")) {
        if (*at == 0) {
            FailAt(at, "unterminated comment");
        }
        ++at;
    }
    if (at[2] != u'>') {
        Fail("\"--\" inside a comment");
    }
    FAt = at + 3;
    return Event(TKind::Comment, {}, TString(start, static_cast<std::size_t>(at - start)));
}

TXmlEvent TXmlParser::CData() {
    const char16_t* start = FAt + 9;
    const char16_t* at = start;
    while (!StartsWith(at, "]]>")) {
        if (*at == 0) {
            FailAt(at, "unterminated CDATA section");
        }
        ++at;
    }
    FAt = at + 3;
    return Event(TKind::CData, {}, TString(start, static_cast<std::size_t>(at - start)));
}

TXmlEvent TXmlParser::CharacterData() {
    TString value;
    const char16_t* at = FAt;
    const char16_t* run = at;
    while (*at != u'<' && *at != 0) {
        if (*at == u'&') {
            value.append(run, at);
            Reference(at, &value);
            run = at;
        } else if (StartsWith(at, "]]>")) {
            Fail("\"]]>\" in character data");
        } else {
            ++at;
        }
    }
    value.append(run, at);
    FAt = at;
    return Event(TKind::Characters, {}, std::move(value));
}

void TXmlParser::Reference(const char16_t*& at, TString* value) const {
    ++at;
    if (*at == u'#') {
        ++at;
        const bool hex = *at == u'x';
        if (hex) {
            ++at;
        }
        char32_t code = 0;
        const char16_t* digits = at;
        for (;; ++at) {
            char32_t digit = 0;
            if (*at >= u'0' && *at <= u'9') {
                digit = *at - u'0';
            } else if (hex && *at >= u'a' && *at <= u'f') {
                digit = *at - u'a' + 10;
            } else if (hex && *at >= u'A' && *at <= u'F') {
                digit = *at - u'A' + 10;
            } else {
                break;
            }
            // Past the last code point the exact value no longer matters.
            code = std::min<char32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
        }
        if (at == digits || *at != u';') {
            FailAt(at, "malformed character reference");
        }
        ++at;
        if (!IsXmlChar(code)) {
            Fail("character reference to a character not allowed in XML");
        }
        if (value) {
            AppendCodePoint(*value, code);
        }
        return;
    }
    const char16_t* nameEnd = NameEnd(at);
    const TStringView name(at, static_cast<std::size_t>(nameEnd - at));
    if (name.empty() || *nameEnd != u';') {
        FailAt(at, "malformed entity reference");
    }
    char16_t replacement = 0;
    if (name == u"lt") {
        replacement = u'<';
    } else if (name == u"gt") {
        replacement = u'>';
    } else if (name == u"amp") {
        replacement = u'&';
    } else if (name == u"apos") {
        replacement = u'\'';
    } else if (name == u"quot") {
        replacement = u'"';
    } else {
        // Without a DTD no other entity is declared.
        Fail("reference to an undeclared entity");
    }
    at = nameEnd + 1;
    if (value) {
        *value += replacement;
    }
}
