// SPDX-License-Identifier: MIT
// The Windows side of TThread: a program that ends while a thread still runs ends at once,
// running no destructor. Priorities are tested for both systems by the shared test_thread.

#define DOCTEST_CONFIG_IMPLEMENT
#include "platform/core/Thread.h"
#include "platform/core/WindowsApi.h"

#include <cstring>
#include <doctest.h>
#include <string>

namespace {

constexpr char EndWithRunningThreadOption[] = "--end-with-running-thread";
constexpr wchar_t EndWithRunningThread[] = L"--end-with-running-thread";
constexpr int EndStatus = 7;
constexpr int DestructorRanStatus = 99;

// Never ends by itself: an abandoned lookup.
class BlockedThread : public TThread {
public:
    HANDLE Running = CreateEventW(nullptr, TRUE, FALSE, nullptr);

protected:
    void Execute() override {
        SetEvent(Running);
        const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
    }
};

struct DestructorProbe {
    ~DestructorProbe() { TerminateProcess(GetCurrentProcess(), DestructorRanStatus); }
};

// The child process's part: the program's end with a thread still running.
int endWithRunningThread() {
    static BlockedThread thread;
    thread.Start();
    WaitForSingleObject(thread.Running, INFINITE);
    static DestructorProbe probe;
    EndProcessIfThreadsRun(EndStatus);
    return 0;
}

} // namespace

TEST_CASE("ending with a thread still running ends the process at once, with its status") {
    wchar_t self[MAX_PATH] = {};
    REQUIRE(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + EndWithRunningThread;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    REQUIRE(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process));
    CHECK(WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    // Neither the destructors of static objects (99) nor a join of the thread (no end at all).
    CHECK(status == EndStatus);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], EndWithRunningThreadOption) == 0) {
        return endWithRunningThread();
    }
    doctest::Context context(argc, argv);
    return context.run();
}
