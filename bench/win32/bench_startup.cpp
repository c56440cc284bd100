// SPDX-License-Identifier: MIT
// Start-up and peak memory of a Windows program beside a reference window, as the system sees
// them: each is started with CreateProcessW, timed from there until its window named Quorbel is
// visible (the moment Wine maps it), left to settle until it waits for input, and its peak
// working set read before it is ended. The two start in turn, the first of each pair swapping
// every run, so that a change in the machine's load falls on both. bench/win32/startup.sh runs
// it under Wine; prints NAME: VALUE UNIT (limit LIMIT UNIT) lines, those of the pairs with the
// middle half of their ratios.
// Usage: bench_startup.exe RUNS PROGRAM REFERENCE

#include "platform/core/WindowsApi.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <psapi.h>
#include <string>
#include <vector>

namespace {

// Beside a window with nothing behind it, the program's own may cost this much more.
constexpr double Limit = 1.05;

struct Sample {
    double startMs = 0;
    double peakKib = 0;
};

struct Search {
    DWORD processId;
    bool found;
};

BOOL CALLBACK findShownWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[16] = {};
    if (owner == search->processId && IsWindowVisible(window) &&
        GetWindowTextW(window, title, 16) > 0 && std::wcscmp(title, L"Quorbel") == 0) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

double millisecondsBetween(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

bool measure(const std::wstring& program, Sample& sample) {
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER launched;
    QueryPerformanceCounter(&launched);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %ls: error %lu\n", program.c_str(), GetLastError());
        return false;
    }
    Search search{process.dwProcessId, false};
    LARGE_INTEGER shown = launched;
    for (int waited = 0; waited < 30000 && !search.found; ++waited) {
        EnumWindows(findShownWindow, reinterpret_cast<LPARAM>(&search));
        QueryPerformanceCounter(&shown);
        if (!search.found) {
            Sleep(1);
        }
    }
    if (search.found) {
        WaitForInputIdle(process.hProcess, 5000);
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
        sample.startMs = millisecondsBetween(launched, shown);
        sample.peakKib = static_cast<double>(memory.PeakWorkingSetSize) / 1024;
    } else {
        std::fprintf(stderr, "%ls showed no window named Quorbel\n", program.c_str());
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return search.found && sample.peakKib > 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value below which a share of the sorted values lies, between the two nearest.
double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const double position = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] +
           (values[above] - values[below]) * (position - static_cast<double>(below));
}

void reportRatio(const char* name, double value) {
    std::printf("%s: %.3f x (limit %.2f x)\n", name, value, Limit);
}

// Under Wine one start varies by several percent with the machine's load: the middle half of
// the pairs' ratios shows how far a median near its limit may be from it.
void reportPairs(const char* name, const std::vector<double>& ratios) {
    std::printf("%s: %.3f x (limit %.2f x; middle half of the pairs %.3f to %.3f x)\n", name,
                median(ratios), Limit, quantile(ratios, 0.25), quantile(ratios, 0.75));
}

} // namespace

int wmain(int count, wchar_t** arguments) {
    if (count != 4) {
        std::fprintf(stderr, "usage: bench_startup.exe RUNS PROGRAM REFERENCE\n");
        return 2;
    }
    const int runs = _wtoi(arguments[1]);
    const std::wstring program = arguments[2];
    const std::wstring reference = arguments[3];

    Sample ignored;
    // The first start of each fills the caches; it is not counted.
    if (!measure(program, ignored) || !measure(reference, ignored)) {
        return 1;
    }
    std::vector<Sample> programs(runs), references(runs);
    for (int run = 0; run < runs; ++run) {
        const bool programFirst = run % 2 == 0;
        if (!measure(programFirst ? program : reference,
                     programFirst ? programs[run] : references[run]) ||
            !measure(programFirst ? reference : program,
                     programFirst ? references[run] : programs[run])) {
            return 1;
        }
    }

    std::vector<double> starts[2], peaks[2], startRatios, peakRatios;
    for (int run = 0; run < runs; ++run) {
        starts[0].push_back(programs[run].startMs);
        starts[1].push_back(references[run].startMs);
        peaks[0].push_back(programs[run].peakKib);
        peaks[1].push_back(references[run].peakKib);
        startRatios.push_back(programs[run].startMs / references[run].startMs);
        peakRatios.push_back(programs[run].peakKib / references[run].peakKib);
    }
    std::printf("under Wine, %d runs each, medians\n", runs);
    std::printf("  %-20s start %8.1f ms   peak memory %8.0f KiB\n", "program", median(starts[0]),
                median(peaks[0]));
    std::printf("  %-20s start %8.1f ms   peak memory %8.0f KiB\n", "reference", median(starts[1]),
                median(peaks[1]));
    reportRatio("start ratio, of the medians", median(starts[0]) / median(starts[1]));
    // The runs of a pair are next to each other in time: the median of their ratios is the least
    // moved by a change of the machine's load during the series.
    reportPairs("start ratio, median of pairs", startRatios);
    reportRatio("peak memory ratio, of the medians", median(peaks[0]) / median(peaks[1]));
    reportPairs("peak memory ratio, median of pairs", peakRatios);
    std::fflush(stdout);
    return 0;
}
