// SPDX-License-Identifier: MIT
// system

#include "tests/support/SystemProxySetting.h"

#include <cstdlib>

// Sets the process's proxy environment variables for the object's lifetime; the destructor unsets
// them and restores no earlier values.
SystemProxySetting::SystemProxySetting(std::uint16_t port, const std::string& credentials,
                                       const std::string& bypass) {
    const std::string userinfo = credentials.empty() ? "" : credentials + "@";
    const std::string address = "http://" + userinfo + "127.0.0.1:" + std::to_string(port);
    setenv("https_proxy", address.c_str(), 1);
    if (!bypass.empty()) {
        setenv("no_proxy", bypass.c_str(), 1);
    }
}

SystemProxySetting::~SystemProxySetting() {
    unsetenv("https_proxy");
    unsetenv("no_proxy");
}

bool SystemProxySetting::carriesCredentials() {
    return true;
}
