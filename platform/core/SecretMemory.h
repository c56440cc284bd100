// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Memory for a secret's bytes: pages of its own, kept out of what the system writes of the
// process when it fails (a core dump on Linux, Windows Error Reporting's dump), and wiped before
// they go back. Null where the system has none to give.
void* AllocateSecretMemory(std::size_t size);          // system
void FreeSecretMemory(void* memory, std::size_t size); // system; wipes first

// Overwrites bytes with zeros in a way the compiler cannot leave out.
void WipeMemory(void* memory, std::size_t size); // system
