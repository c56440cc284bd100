// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Whether any writable memory of this process holds the bytes whose every byte, XORed with
// mask, is `masked`: the needle is kept masked, so that the search itself leaves no copy of it.
// Reads every readable and writable region, the heap's free blocks and the stacks among them.
bool ProcessMemoryHolds(std::string_view masked, unsigned char mask);

// Where the system's TLS leaves a copy of what it sends in memory of its own: Wine's schannel
// copies a message into a buffer it frees unwiped (Windows' own encrypts it in place).
bool SystemTlsKeepsPlaintext();
