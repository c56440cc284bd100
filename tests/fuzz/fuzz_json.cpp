// SPDX-License-Identifier: MIT
// The JSON reader held to a reference reader, nlohmann/json (Debian's nlohmann-json3-dev), which
// only this test links: both accept the same texts and read the same trees, except where
// RFC 8259 leaves the choice to a reader and the two choose differently. Those tolerances:
//
// - Nesting: ours refuses arrays and objects past 256 levels; the reference has no cap.
// - Numbers: ours keeps a number's text; the reference refuses one past a double's range.
// - A NUL byte outside a string: the reference stops there as at the end of the text; to ours
//   it is no JSON at all. Ours must refuse the whole text and read the part before the NUL as the
//   reference reads the whole.
// - Duplicate names: ours keeps every member and looks up the first; the reference keeps the
//   last. Each name's value is compared with the reference's rule (ours' last of that name),
//   and the lookup is checked to find ours' first.

#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t MaxNesting = 256;

[[noreturn]] void Disagree() {
    std::abort();
}

// Calls visit(index, byte) for each byte outside the text's strings, until it returns false.
template <class TVisit> void ForEachByteOutsideStrings(std::string_view text, TVisit visit) {
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (inString) {
            if (byte == '\\') {
                ++i;
            } else if (byte == '"') {
                inString = false;
            }
        } else if (byte == '"') {
            inString = true;
        } else if (!visit(i, byte)) {
            return;
        }
    }
}

// The deepest nesting of a text the reference accepted, counted over its bytes: a tree that
// deep could not be walked by recursion.
std::size_t NestingOf(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    ForEachByteOutsideStrings(text, [&](std::size_t, char byte) {
        if (byte == '[' || byte == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (byte == ']' || byte == '}') {
            --depth;
        }
        return true;
    });
    return deepest;
}

// Where the first NUL byte outside a string is, or npos.
std::size_t FirstNulOutsideStrings(std::string_view text) {
    std::size_t found = std::string_view::npos;
    ForEachByteOutsideStrings(text, [&](std::size_t index, char byte) {
        if (byte == '\0') {
            found = index;
            return false;
        }
        return true;
    });
    return found;
}

std::optional<TJsonValue> ReadOurs(std::string_view text) {
    try {
        return ReadJson(text);
    } catch (const EJsonLoadError&) {
        return std::nullopt;
    }
}

// True when a number's text is past a double's range, which the reference refuses.
bool OutOfDoubleRange(const TJsonValue& value) {
    switch (value.Kind()) {
    case TJsonValue::TKind::Number: {
        const std::string text = Utf8Of(value.Text());
        return !std::isfinite(std::strtod(text.c_str(), nullptr));
    }
    case TJsonValue::TKind::Array:
    case TJsonValue::TKind::Object:
        for (const TJsonValue& item : value.Items()) {
            if (OutOfDoubleRange(item)) {
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

template <typename TInteger> bool SameInteger(const std::string& text, TInteger expected) {
    TInteger value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value == expected;
}

bool SameNumber(const TJsonValue& ours, const nlohmann::json& reference) {
    const std::string text = Utf8Of(ours.Text());
    if (reference.is_number_unsigned()) {
        return SameInteger(text, reference.get<std::uint64_t>());
    }
    if (reference.is_number_integer()) {
        return SameInteger(text, reference.get<std::int64_t>());
    }
    return std::strtod(text.c_str(), nullptr) == reference.get<double>();
}

bool Same(const TJsonValue& ours, const nlohmann::json& reference) {
    using TKind = TJsonValue::TKind;
    switch (ours.Kind()) {
    case TKind::Null:
        return reference.is_null();
    case TKind::False:
        return reference.is_boolean() && !reference.get<bool>();
    case TKind::True:
        return reference.is_boolean() && reference.get<bool>();
    case TKind::Number:
        return reference.is_number() && SameNumber(ours, reference);
    case TKind::String:
        return reference.is_string() && Utf8Of(ours.Text()) == reference.get<std::string>();
    case TKind::Array:
        if (!reference.is_array() || reference.size() != ours.Items().size()) {
            return false;
        }
        for (std::size_t i = 0; i < ours.Items().size(); ++i) {
            if (!Same(ours.Items()[i], reference[i])) {
                return false;
            }
        }
        return true;
    case TKind::Object: {
        if (!reference.is_object()) {
            return false;
        }
        // The last member of each name, as the reference keeps it.
        std::map<std::string, std::size_t> last;
        for (std::size_t i = 0; i < ours.Names().size(); ++i) {
            last[Utf8Of(ours.Names()[i])] = i;
        }
        if (last.size() != reference.size()) {
            return false;
        }
        for (const auto& [name, index] : last) {
            const auto found = reference.find(name);
            if (found == reference.end() || !Same(ours.Items()[index], *found)) {
                return false;
            }
        }
        // The lookup finds the first of a name.
        for (std::size_t i = 0; i < ours.Names().size(); ++i) {
            const TJsonValue* member = ours.Member(ours.Names()[i]);
            if (member == nullptr || member > &ours.Items()[i]) {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<TJsonValue> ours = ReadOurs(text);
    if (const std::size_t nul = FirstNulOutsideStrings(text); nul != std::string_view::npos) {
        if (ours) {
            Disagree();
        }
        ours = ReadOurs(text.substr(0, nul));
    }
    const nlohmann::json reference =
        nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    const bool referenceAccepts = !reference.is_discarded();

    if (ours && referenceAccepts) {
        if (!Same(*ours, reference)) {
            Disagree();
        }
    } else if (ours) {
        if (!OutOfDoubleRange(*ours)) {
            Disagree();
        }
    } else if (referenceAccepts) {
        if (NestingOf(text) <= MaxNesting) {
            Disagree();
        }
    }
    return 0;
}
