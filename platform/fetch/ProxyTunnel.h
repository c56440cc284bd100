// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fetch/FetchTarget.h"
#include "platform/fetch/SystemProxy.h"
#include "platform/fetch/TcpSocket.h"

#include <string>
#include <string_view>

// The CONNECT request that asks the proxy for a tunnel to the target's host and port, with the
// proxy's credentials as Basic where its address gave some.
std::string ConnectRequest(const TProxyServer& proxy, const TFetchTarget& target);

// Base64 of bytes, as Basic credentials are written (RFC 4648, with padding).
std::string Base64Of(std::string_view bytes);

// Has the proxy on the connected socket open a tunnel to the target's server: sends the CONNECT
// request and reads the proxy's answer. Anything but a 2xx answer, ended by its empty line and
// nothing after it, fails the fetch: a refusal, a demand for credentials (407) that the address
// did not give or the proxy did not take, an answer that never ends. The TLS that follows is the
// server's, checked against the target's host as on a direct connection.
void OpenTunnel(TTcpSocket& socket, const TProxyServer& proxy, const TFetchTarget& target,
                const TFetchDeadlines& deadlines);
