// SPDX-License-Identifier: MIT
// What reading the system's proxy costs a process's first connection, beside the 10 ms that the
// cold first lookup may spend beyond its three round trips: each run a fresh process (this
// program again), its first SystemProxyFor and its second, with the proxy in the environment
// (libproxy never loaded), with none anywhere (libproxy loaded, answering direct) and with one
// only libproxy reads (http_proxy); then the same after PrepareSystemProxy.

#include "bench/BenchStatistics.h"
#include "platform/fetch/SystemProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Runs = 30;
constexpr double AllowanceMs = 10;

double millisecondsOfOneQuery() {
    const TStopSignal stop;
    const TFetchDeadlines deadlines(TFetchLimits{}, stop);
    const auto start = std::chrono::steady_clock::now();
    const auto proxy = SystemProxyFor("api.vk.ru", 443, deadlines);
    static_cast<void>(proxy);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The child: its first query, then its second, on one line. Prepared: PrepareSystemProxy first,
// and the query 5 ms later, as a fetch would make it after its other preparations.
int child(bool prepared) {
    if (prepared) {
        PrepareSystemProxy();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double first = millisecondsOfOneQuery();
    const double second = millisecondsOfOneQuery();
    std::printf("%.3f %.3f\n", first, second);
    return 0;
}

struct TSample {
    double first = 0;
    double second = 0;
};

bool runChild(const char* self, const std::vector<std::string>& variables, bool prepared,
              TSample& sample) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        bool proxyVariable = false;
        for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            proxyVariable = proxyVariable || name == proxy;
        }
        if (!proxyVariable) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char childFlag[] = "--child";
    char preparedFlag[] = "--child-prepared";
    char* argv[] = {const_cast<char*>(self), prepared ? preparedFlag : childFlag, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    bool read = false;
    if (spawned == 0) {
        if (FILE* output = fdopen(pipeEnds[0], "r")) {
            read = std::fscanf(output, "%lf %lf", &sample.first, &sample.second) == 2;
            std::fclose(output);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    } else {
        close(pipeEnds[0]);
    }
    return read;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--child", 7) == 0) {
        return child(std::strcmp(argv[1], "--child-prepared") == 0);
    }
    struct TSetting {
        const char* name;
        std::vector<std::string> variables;
        bool prepared = false;
    };
    const TSetting settings[] = {
        {"https_proxy set (no libproxy)", {"https_proxy=http://127.0.0.1:3128"}},
        {"nothing set (libproxy: direct)", {}},
        {"http_proxy set (libproxy: proxy)", {"http_proxy=http://127.0.0.1:3128"}},
        {"nothing set, prepared 5 ms before", {}, true},
        {"http_proxy set, prepared 5 ms before", {"http_proxy=http://127.0.0.1:3128"}, true},
    };
    std::printf("first SystemProxyFor of a fresh process, %d runs each; ms, beside the %.0f ms "
                "allowance of the cold first lookup\n",
                Runs, AllowanceMs);
    std::printf("%-36s %9s %9s %12s %10s\n", "setting", "median", "p90", "second (med)",
                "allowance");
    for (const TSetting& setting : settings) {
        std::vector<double> first;
        std::vector<double> second;
        for (int run = 0; run < Runs; ++run) {
            TSample sample;
            if (!runChild(argv[0], setting.variables, setting.prepared, sample)) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            first.push_back(sample.first);
            second.push_back(sample.second);
        }
        std::printf("%-36s %9.3f %9.3f %12.3f %10.0f\n", setting.name, Percentile(first, 0.5),
                    Percentile(first, 0.9), Percentile(second, 0.5), AllowanceMs);
    }
    return 0;
}
