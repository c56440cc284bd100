// SPDX-License-Identifier: MIT
// system

#include "tests/support/ProcessMemory.h"

#include <algorithm>
#include <cstring>
#include <windows.h>

namespace {

// Searches the process's writable memory for a text that the caller knows only masked. Each region
// is copied chunk by chunk, the copy is masked, and the masked text is sought there.
constexpr std::size_t ChunkBytes = 1 << 20;

bool Writable(const MEMORY_BASIC_INFORMATION& region) {
    constexpr DWORD writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Touching a guard page raises an exception, so those are left out.
    return region.State == MEM_COMMIT && (region.Protect & writable) != 0 &&
           (region.Protect & PAGE_GUARD) == 0;
}

} // namespace

bool ProcessMemoryHolds(std::string_view masked, unsigned char mask) {
    auto* chunk = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, ChunkBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (chunk == nullptr) {
        return true; // a search that cannot be made finds no absence
    }
    bool found = false;
    MEMORY_BASIC_INFORMATION region{};
    for (auto* at = static_cast<unsigned char*>(nullptr);
         !found && VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<unsigned char*>(region.BaseAddress) + region.RegionSize) {
        auto* start = static_cast<unsigned char*>(region.BaseAddress);
        // Masking a copy of the caller's masked text turns it back into plain text inside chunk,
        // so searching chunk would find the search's own leftovers.
        if (!Writable(region) || start == chunk) {
            continue;
        }
        const unsigned char* end = start + region.RegionSize;
        for (const unsigned char* from = start; from < end && !found;) {
            const std::size_t size = std::min<std::size_t>(ChunkBytes, end - from);
            std::memcpy(chunk, from, size);
            for (std::size_t i = 0; i < size; ++i) {
                chunk[i] ^= mask;
            }
            found = std::search(chunk, chunk + size, masked.begin(), masked.end()) != chunk + size;
            if (from + size >= end) {
                break;
            }
            // Steps back by the text's length to catch a match across two chunks: with 48 bytes
            // the second starts at 1048576 - 48 = 1048528.
            from += size - std::min(masked.size(), size);
        }
    }
    VirtualFree(chunk, 0, MEM_RELEASE);
    return found;
}

bool SystemTlsKeepsPlaintext() {
    // Only Wine's ntdll exports this function.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
