// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/fetch/TlsPeer.h"
#include "platform/fetch/win32/Schannel.h"

#include <string>

// Checks the certificate the server of an established TLS context presented: a chain to a root
// the system trusts, valid now, for server authentication, holding the peer's name (or, for an
// address, that address as an iPAddress entry). Where there are extra CA certificates (only a
// test route sets them), a chain whose root is exactly one of them is trusted as well, every
// other check still made. Throws ELoadError when the certificate does not pass.
void CheckServerCertificate(CtxtHandle& context, const TTlsPeer& peer,
                            const std::string& extraCaPem);

// Starts reading the system's trusted roots on a thread of the system's pool, once per process, so
// that the first check does not wait for it after the handshake. Wine builds its root store from
// the host's CA files on first use, which takes longer than a handshake.
void BeginReadingTrustedRoots();
