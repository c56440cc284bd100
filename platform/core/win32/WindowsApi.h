// SPDX-License-Identifier: MIT
// system
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Only after <windows.h>, whose types it uses.
#include <objbase.h>
