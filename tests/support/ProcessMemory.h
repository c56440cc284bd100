// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Whether any writable memory of this process holds the bytes whose every byte, XORed with
// mask, is `masked`: the needle is kept masked, so that the search itself leaves no copy of it.
// Reads every readable and writable region, the heap's free blocks and the stacks among them.
bool ProcessMemoryHolds(std::string_view masked, unsigned char mask);
