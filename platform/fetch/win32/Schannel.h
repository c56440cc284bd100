// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/fetch/win32/Winsock.h"

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
// SCH_CREDENTIALS, the credentials that can speak TLS 1.3.
#ifndef SCHANNEL_USE_BLACKLISTS
#define SCHANNEL_USE_BLACKLISTS
#endif
// SCH_CREDENTIALS takes UNICODE_STRING from subauth.h, which schannel.h does not include itself.
// clang-format off
#include <subauth.h>
#include <schannel.h>
// clang-format on
#include <security.h>
#include <wincrypt.h>
