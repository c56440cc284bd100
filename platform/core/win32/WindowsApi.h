// SPDX-License-Identifier: MIT
// system
#pragma once

#include <windows.h>
// Only after <windows.h>, whose types it uses.
#include <objbase.h>
