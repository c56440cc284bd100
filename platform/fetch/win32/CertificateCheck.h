// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchTarget.h"
#include "platform/fetch/win32/Schannel.h"

// Checks the certificate the server of an established TLS context presented: a chain to a root
// the system trusts, valid now, for server authentication, holding the target's host name.
// Where the target carries extra CA certificates (only a test route sets them), a chain whose
// root is exactly one of them is trusted as well, every other check still made. Throws
// EXmlLoadError when the certificate does not pass.
void CheckServerCertificate(CtxtHandle& context, const TFetchTarget& target);
