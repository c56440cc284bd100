// SPDX-License-Identifier: MIT

#include "platform/fetch/AddressText.h"

#include <algorithm>
#include <charconv>

// Reads address text into bytes without the system's help: a splitter cuts the text at its
// separators and the address readers judge the pieces. Because the splitter leaves empty pieces
// out, both address readers look at the separators themselves, so that 1..2.3.4 is refused instead
// of being quietly shortened. The IPv6 reader hands a dotted last group to the IPv4 reader. The
// views from the splitter point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitEntries(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const auto end = std::min(list.find_first_of(separators), list.size());
        if (end > 0) {
            entries.push_back(list.substr(0, end));
        }
        // The last entry has no separator behind it, and removing more than is left would be
        // undefined, hence the bound.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return entries;
}

std::optional<unsigned> ReadDecimal(std::string_view digits, unsigned max) {
    unsigned value = 0;
    // A lone 0 is a number but 01 is not; from_chars would take both.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops without an error at the first character it cannot use, so 12a is caught by
    // `end` alone; a value too large for unsigned is caught by `error`.
    if (error != std::errc() || end != digits.data() + digits.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

// `bytes` needs room for four. They are written as the parts are read, so a failure may leave the
// first ones changed.
bool ReadIpv4(std::string_view text, std::uint8_t* bytes) {
    const auto parts = SplitEntries(text, ".");
    // Four parts prove that the text is not empty, which front() and back() need.
    if (parts.size() != 4 || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const auto part = ReadDecimal(parts[i], 255);
        if (!part) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(*part);
    }
    return true;
}

// Collects the groups before the gap in `head` and those after it in `tail`, then sets them at the
// two ends of a zeroed result: 1::2 gives 00 01, twelve zeros, 00 02. `bytes` changes only on
// success.
bool ReadIpv6(std::string_view text, std::array<std::uint8_t, 16>& bytes) {
    std::array<std::uint8_t, 16> head{};
    std::array<std::uint8_t, 16> tail{};
    std::size_t headSize = 0;
    std::size_t tailSize = 0;
    bool gap = false;
    const auto gapAt = text.find("::");
    if (gapAt != std::string_view::npos) {
        // Searching from one character on also finds the overlapping pair in `:::`.
        if (text.find("::", gapAt + 1) != std::string_view::npos) {
            return false;
        }
        gap = true;
    }
    // An IPv4 tail only at the address's very end.
    const auto readGroups = [](std::string_view part, std::array<std::uint8_t, 16>& out,
                               std::size_t& size, bool ending) {
        // Right beside a gap nothing is needed (::1, 1::); without a gap the size of 0 fails the
        // test for 16 below.
        if (part.empty()) {
            return true;
        }
        const auto groups = SplitEntries(part, ":");
        if (part.front() == ':' || part.back() == ':' ||
            groups.size() !=
                static_cast<std::size_t>(std::count(part.begin(), part.end(), ':')) + 1) {
            return false;
        }
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const auto group = groups[i];
            if (ending && i + 1 == groups.size() && group.find('.') != std::string_view::npos) {
                if (size + 4 > 16 || !ReadIpv4(group, out.data() + size)) {
                    return false;
                }
                size += 4;
                continue;
            }
            unsigned value = 0;
            const auto [end, error] =
                std::from_chars(group.data(), group.data() + group.size(), value, 16);
            // Four digits at most keep the value within two bytes and refuse 00001, which
            // from_chars would read as 1.
            if (group.size() > 4 || error != std::errc() || end != group.data() + group.size() ||
                size + 2 > 16) {
                return false;
            }
            out[size++] = static_cast<std::uint8_t>(value >> 8);
            out[size++] = static_cast<std::uint8_t>(value & 0xFF);
        }
        return true;
    };
    if (gap) {
        // The gap must stand for at least one group, two bytes, so the groups written out may fill
        // 14 of the 16.
        if (!readGroups(text.substr(0, gapAt), head, headSize, false) ||
            !readGroups(text.substr(gapAt + 2), tail, tailSize, true) || headSize + tailSize > 14) {
            return false;
        }
    } else if (!readGroups(text, head, headSize, true) || headSize != 16) {
        return false;
    }
    bytes = {};
    std::copy_n(head.begin(), headSize, bytes.begin());
    std::copy_n(tail.begin(), tailSize, bytes.end() - static_cast<std::ptrdiff_t>(tailSize));
    return true;
}
