// SPDX-License-Identifier: MIT
// What the first fetch of a process pays to have its network at all, the old way beside the new,
// each run in a fresh process (as the program's first lookup is), the two ways taking turns:
//   QtNetwork: dlopen of libQt6Network.so.6 with its dependencies (krb5, GSSAPI, libproxy...);
//     with its TLS backend besides, as QSslSocket loads it before its first connection;
//   OpenSSL: dlopen of libssl.so.3, SSL_CTX_new, then the system's roots: the default verify
//     paths, which read the whole bundle file, or the hashed folder alone, read a root at a time
//     as a chain needs it (what the fetch does where the folder has hashed names).
// The process has what the program has loaded before its first key: QtWidgets, hence QtCore.
//   bench_network_load [runs]     (30 by default)

#include "bench/BenchStatistics.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

long ResidentKib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void* Open(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "bench_network_load: %s\n", dlerror());
        std::exit(2);
    }
    return handle;
}

template <typename TFunction> TFunction Symbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "bench_network_load: no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<TFunction>(symbol);
}

// One way's stages, timed in this process; prints "milliseconds... resident-KiB".
int RunChild(const std::string& way) {
    int argc = 1;
    char name[] = "bench_network_load";
    char* argv[] = {name, nullptr};
    // As the program has it before its first lookup; offscreen, so that no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's warnings about the bench's environment (no runtime folder) are no part of the report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);
    const long before = ResidentKib();
    std::vector<double> stages;
    auto start = TClock::now();
    if (way == "qt") {
        void* network = Open("libQt6Network.so.6");
        stages.push_back(MillisecondsSince(start));
        // static bool QSslSocket::supportsSsl(): loads the TLS backend plugin and its libssl.
        start = TClock::now();
        const auto supportsSsl = Symbol<bool (*)()>(network, "_ZN10QSslSocket11supportsSslEv");
        if (!supportsSsl()) {
            std::fprintf(stderr, "bench_network_load: QtNetwork has no TLS\n");
            return 2;
        }
        stages.push_back(MillisecondsSince(start));
    } else {
        void* ssl = Open("libssl.so.3");
        const auto method = Symbol<const void* (*)()>(ssl, "TLS_client_method");
        const auto newContext = Symbol<void* (*)(const void*)>(ssl, "SSL_CTX_new");
        const auto verifyPaths = Symbol<int (*)(void*)>(ssl, "SSL_CTX_set_default_verify_paths");
        const auto verifyFolder =
            Symbol<int (*)(void*, const char*)>(ssl, "SSL_CTX_load_verify_dir");
        const auto defaultFolder = Symbol<const char* (*)()>(ssl, "X509_get_default_cert_dir");
        stages.push_back(MillisecondsSince(start));
        start = TClock::now();
        void* context = newContext(method());
        stages.push_back(MillisecondsSince(start));
        start = TClock::now();
        const bool folder = way == "ssl-folder";
        if (context == nullptr ||
            (folder ? verifyFolder(context, defaultFolder()) : verifyPaths(context)) != 1) {
            std::fprintf(stderr, "bench_network_load: OpenSSL refused its context\n");
            return 2;
        }
        stages.push_back(MillisecondsSince(start));
    }
    for (const double stage : stages) {
        std::printf("%.3f ", stage);
    }
    std::printf("%ld\n", ResidentKib() - before);
    return 0;
}

// Runs one way in a fresh process; its stages' times and the resident memory it added last.
std::vector<double> RunFresh(const char* self, const char* way) {
    int output[2];
    if (pipe(output) != 0) {
        std::exit(2);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string option = std::string("--child=") + way;
    char* argv[] = {const_cast<char*>(self), option.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self, &actions, nullptr, argv, environ) != 0) {
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_network_load: the %s child failed\n", way);
        std::exit(2);
    }
    std::vector<double> values;
    const char* at = text.c_str();
    for (char* end = nullptr;; at = end) {
        const double value = std::strtod(at, &end);
        if (end == at) {
            break;
        }
        values.push_back(value);
    }
    return values;
}

void PrintRow(const char* name, const std::vector<double>& samples, const char* unit) {
    std::printf("  %-44s %9.2f %9.2f %s\n", name, Percentile(samples, 0.5),
                Percentile(samples, 0.9), unit);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0) {
            return RunChild(argv[i] + 8);
        }
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const char* self = "/proc/self/exe";
    char path[4096];
    const ssize_t length = readlink(self, path, sizeof path - 1);
    if (length <= 0) {
        return 2;
    }
    path[length] = '\0';

    // A warm-up of each, so that all read their libraries from the page cache.
    for (const char* way : {"qt", "ssl-paths", "ssl-folder"}) {
        RunFresh(path, way);
    }
    std::vector<double> qtOpen, qtTls, qtTotal, qtMemory;
    std::vector<double> sslOpen, sslContext, sslPaths, sslFolder, sslPathsTotal, sslFolderTotal;
    std::vector<double> sslPathsMemory, sslFolderMemory;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> qt = RunFresh(path, "qt");
        const std::vector<double> paths = RunFresh(path, "ssl-paths");
        const std::vector<double> folder = RunFresh(path, "ssl-folder");
        if (qt.size() != 3 || paths.size() != 4 || folder.size() != 4) {
            std::fprintf(stderr, "bench_network_load: a child's report is not whole\n");
            return 2;
        }
        qtOpen.push_back(qt[0]);
        qtTls.push_back(qt[1]);
        qtTotal.push_back(qt[0] + qt[1]);
        qtMemory.push_back(qt[2]);
        for (const auto* each : {&paths, &folder}) {
            sslOpen.push_back((*each)[0]);
            sslContext.push_back((*each)[1]);
        }
        sslPaths.push_back(paths[2]);
        sslFolder.push_back(folder[2]);
        sslPathsTotal.push_back(paths[0] + paths[1] + paths[2]);
        sslFolderTotal.push_back(folder[0] + folder[1] + folder[2]);
        sslPathsMemory.push_back(paths[3]);
        sslFolderMemory.push_back(folder[3]);
    }

    std::printf("Network load, a fresh process each, %d runs of each way (after a warm-up)\n",
                runs);
    std::printf("  %-44s %9s %9s\n", "", "median", "p90");
    std::printf("old: QtNetwork\n");
    PrintRow("dlopen libQt6Network.so.6 (the yardstick)", qtOpen, "ms");
    PrintRow("then QSslSocket::supportsSsl (TLS backend)", qtTls, "ms");
    PrintRow("both", qtTotal, "ms");
    PrintRow("resident memory added", qtMemory, "KiB");
    std::printf("new: OpenSSL\n");
    PrintRow("dlopen libssl.so.3", sslOpen, "ms");
    PrintRow("SSL_CTX_new", sslContext, "ms");
    PrintRow("SSL_CTX_set_default_verify_paths", sslPaths, "ms");
    PrintRow("  or SSL_CTX_load_verify_dir (default folder)", sslFolder, "ms");
    PrintRow("all three, with the default verify paths", sslPathsTotal, "ms");
    PrintRow("all three, with the folder (the fetch's way)", sslFolderTotal, "ms");
    PrintRow("resident memory added, verify paths", sslPathsMemory, "KiB");
    PrintRow("resident memory added, folder", sslFolderMemory, "KiB");
    const double folderTotal = Percentile(sslFolderTotal, 0.5);
    std::printf("new (folder) / old, medians: %.2f of the dlopen alone, %.2f of QtNetwork with its "
                "TLS backend\n",
                folderTotal / Percentile(qtOpen, 0.5), folderTotal / Percentile(qtTotal, 0.5));
    return 0;
}
