// SPDX-License-Identifier: MIT

#include "platform/core/XmlEncoding.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <string>

namespace {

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

char32_t NextUtf16(const unsigned char*& at, const unsigned char* end, bool bigEndian) {
    auto unit = [&]() -> char32_t {
        const char32_t value = bigEndian ? (at[0] << 8 | at[1]) : (at[1] << 8 | at[0]);
        at += 2;
        return value;
    };
    if (end - at < 2) {
        at = end;
        return NotACodePoint;
    }
    const char32_t high = unit();
    if (high < 0xD800 || high > 0xDFFF) {
        return high;
    }
    if (high > 0xDBFF || end - at < 2) {
        return NotACodePoint;
    }
    const char32_t low = unit();
    if (low < 0xDC00 || low > 0xDFFF) {
        return NotACodePoint;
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
        char32_t c = NotACodePoint;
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
            c = *at < 0x80 ? *at : NotACodePoint;
            ++at;
            malformed = "byte outside US-ASCII";
            break;
        case TEncoding::Latin1:
            c = *at++;
            break;
        }
        if (c == NotACodePoint) {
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
        while (IsXmlSpace(units[at])) {
            ++at;
        }
        return at != from;
    };
    // `name`, an equals sign and a quoted value of printable ASCII.
    auto value = [&](std::string_view name) {
        at += name.size();
        skipSpace();
        if (units[at] != '=') {
            FailLoad("malformed XML declaration");
        }
        ++at;
        skipSpace();
        const char32_t quote = units[at];
        if (quote != '"' && quote != '\'') {
            FailLoad("malformed XML declaration");
        }
        std::string text;
        for (++at; units[at] != quote; ++at) {
            if (units[at] < 0x20 || units[at] > 0x7E) {
                FailLoad("malformed XML declaration");
            }
            text += static_cast<char>(units[at]);
        }
        ++at;
        return text;
    };

    if (!startsWith("<?xml") || !IsXmlSpace(units[5])) {
        return {};
    }
    at = 5;
    skipSpace();
    if (!startsWith("version")) {
        FailLoad("malformed XML declaration");
    }
    // A 1.x document is read as 1.0, as XML 1.0 (fifth edition) has its processors do.
    const std::string version = value("version");
    if (version.size() < 3 || !version.starts_with("1.") ||
        !std::all_of(version.begin() + 2, version.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        FailLoad("unsupported XML version");
    }
    TDeclaration declaration;
    bool space = skipSpace();
    if (space && startsWith("encoding")) {
        declaration.Encoding = value("encoding");
        if (!IsEncodingName(declaration.Encoding)) {
            FailLoad("malformed encoding name");
        }
        space = skipSpace();
    }
    if (space && startsWith("standalone")) {
        const std::string standalone = value("standalone");
        if (standalone != "yes" && standalone != "no") {
            FailLoad("malformed XML declaration");
        }
        skipSpace();
    }
    if (!startsWith("?>")) {
        FailLoad("malformed XML declaration");
    }
    declaration.End = at + 2;
    return declaration;
}

TEncoding EncodingNamed(std::string_view name) {
    for (const TEncodingName& known : EncodingNames) {
        if (std::equal(name.begin(), name.end(), known.Name.begin(), known.Name.end(),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); })) {
            return known.Encoding;
        }
    }
    FailLoad("unsupported encoding");
}

} // namespace

TXmlText DecodeXml(std::string_view data) {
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
        FailLoad("UTF-16 without a byte order mark");
    }
    if (!declaration.Encoding.empty()) {
        const bool declaredUtf16 = declared == TEncoding::Utf16 || declared == TEncoding::Utf16Le ||
                                   declared == TEncoding::Utf16Be;
        const bool matches = utf16 ? declared == TEncoding::Utf16 || declared == found
                                   : !declaredUtf16 && (!byteOrderMark || declared == found);
        if (!matches) {
            FailLoad("declared encoding does not match the document");
        }
        if (!utf16) {
            encoding = declared;
        }
    }
    data.remove_prefix(std::min(data.size(), declaration.End * width));

    TXmlText decoded;
    // With room for the end mark the parser adds.
    decoded.Text.reserve(data.size() + 1);
    decoded.StopReason = DecodeInto(decoded.Text, encoding, data);
    return decoded;
}
