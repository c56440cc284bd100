// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// The system's proxy as a user sets it, for this process's connections from now on, and taken
// away again when it goes: on Linux the environment's https_proxy and no_proxy, on Windows the
// user's internet settings (in the test's own Wine prefix). Credentials, where given, go into the
// proxy's address as curl reads it; Windows' settings have no place for them.
class SystemProxySetting {
public:
    SystemProxySetting(std::uint16_t port, const std::string& credentials = {},
                       const std::string& bypass = {});
    ~SystemProxySetting();
    SystemProxySetting(const SystemProxySetting&) = delete;
    SystemProxySetting& operator=(const SystemProxySetting&) = delete;

    // Whether the system's settings can carry credentials in the proxy's address.
    static bool carriesCredentials();
};
