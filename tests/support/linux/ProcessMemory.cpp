// SPDX-License-Identifier: MIT
// system

#include "tests/support/ProcessMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t ChunkBytes = 1 << 20;
// A sanitizer's shadow memory is terabytes reserved and never written but as it is used; no heap
// or stack of ours comes near this.
constexpr unsigned long MaxRegionBytes = 1ul << 32;

bool ChunkHolds(unsigned char* chunk, std::size_t size, std::string_view masked,
                unsigned char mask) {
    for (std::size_t i = 0; i < size; ++i) {
        chunk[i] ^= mask;
    }
    return memmem(chunk, size, masked.data(), masked.size()) != nullptr;
}

} // namespace

// Over /proc/self/mem, which reads pages that a core dump would leave out too.
bool ProcessMemoryHolds(std::string_view masked, unsigned char mask) {
    void* mapped =
        mmap(nullptr, ChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return true; // a search that cannot be made finds no absence
    }
    auto* chunk = static_cast<unsigned char*>(mapped);
    const auto chunkStart = reinterpret_cast<unsigned long>(chunk);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    bool found = maps == nullptr || memory < 0;
    char line[512];
    while (!found && maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w' || end - start > MaxRegionBytes) {
            continue;
        }
        // Chunks overlap by the needle's length, so that none is missed at a boundary; the
        // chunk's own pages, which the kernel may have merged into a neighbour, are left out.
        for (unsigned long at = start; at < end && !found;) {
            if (at >= chunkStart && at < chunkStart + ChunkBytes) {
                at = chunkStart + ChunkBytes;
                continue;
            }
            const unsigned long stop = at < chunkStart && chunkStart < end ? chunkStart : end;
            const std::size_t size = std::min<unsigned long>(ChunkBytes, stop - at);
            const ssize_t read = pread(memory, chunk, size, static_cast<off_t>(at));
            if (read <= 0) {
                break;
            }
            found = ChunkHolds(chunk, static_cast<std::size_t>(read), masked, mask);
            if (at + static_cast<unsigned long>(read) >= stop) {
                at = stop;
                continue;
            }
            at += static_cast<unsigned long>(read) - std::min<std::size_t>(masked.size(), read);
        }
    }
    if (maps != nullptr) {
        std::fclose(maps);
    }
    if (memory >= 0) {
        close(memory);
    }
    munmap(mapped, ChunkBytes);
    return found;
}

bool SystemTlsKeepsPlaintext() {
    return false; // OpenSSL encrypts each record over its plaintext, in its own buffer
}
