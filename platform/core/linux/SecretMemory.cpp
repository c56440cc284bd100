// SPDX-License-Identifier: MIT
// system

#include "platform/core/SecretMemory.h"

#include <string.h>
#include <sys/mman.h>

// A mapping of its own per secret, so that the kernel can leave just those pages out of a core
// dump (MADV_DONTDUMP) and the rest of the process stays in it for whoever debugs a crash; the
// whole-process form, prctl(PR_SET_DUMPABLE, 0), would also refuse the user's own debugger.
// What it does not cover: copies the libraries make of their own (Qt's text of the dialog's
// field, the TLS library's records), and swap, which only mlock would keep the pages out of.

void* AllocateSecretMemory(std::size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    // A kernel without it (before 3.4) dumps the pages as any others.
    madvise(memory, size, MADV_DONTDUMP);
    return memory;
}

void FreeSecretMemory(void* memory, std::size_t size) {
    WipeMemory(memory, size);
    munmap(memory, size);
}

void WipeMemory(void* memory, std::size_t size) {
    explicit_bzero(memory, size);
}
