// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fetch/win32/Winsock.h"

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
