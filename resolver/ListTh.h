// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"
#include "platform/core/Thread.h"
#include "resolver/LookupResult.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A list is at most this many lines, each at most this long.
inline constexpr std::size_t MaxListLines = 10000;
inline constexpr std::size_t MaxListLineLength = 1024;

inline const TString ListTooLongLine = u"Список длиннее 10000 строк: ничего не определено";

// The lines of a pasted text that are looked up, in order: each without the white space around
// it, the empty ones left out.
std::vector<TString> ListLines(TStringView pasted);

// The log's line for a list Escape stopped, as the list's thread ends one.
TString ListStoppedLine(std::size_t notLookedUp);

// The lookups of a list, one after another on one thread, at most three requests a second; with
// an access key up to 25 names in one request. The window takes what the log shows as it comes
// (TakeEntries): each lookup's result, and the list's own lines; the done signal, Terminated, is
// set once the last of them is ready to be taken.
class TListTh : public TThread {
public:
    TListTh() = default;

    // Adds lines at the end of the list; false, and nothing added, once the list has ended or
    // when it would grow past MaxListLines waiting.
    bool Append(const std::vector<TString>& lines);
    // Ends the list once the request in flight is answered.
    void Stop();

    // The lookups and the list's own lines made since the last call, in order.
    std::vector<TLogEntry> TakeEntries();
    // Lookups finished, and lookups in all.
    std::size_t Done() const;
    std::size_t Total() const;

protected:
    void Execute() override;

private:
    struct TBatch;
    enum class TOutcome { Answered, Passing, ScriptRefused, PerName, TooLarge, Fatal };

    bool TakeBatch(TBatch& batch, bool together, std::size_t formBound);
    TOutcome RunBatch(TBatch& batch, const std::optional<TSecret>& key);
    // The batch's lines from `from` on go back to the front of the list, in order.
    void PutBack(const TBatch& batch, std::size_t from);
    void Emit(TLookupResult result);
    void EndList(const TString& why);
    // Waits until then, or less when the list is stopped; false when stopped.
    bool WaitUntil(std::chrono::steady_clock::time_point then);

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TString> FPending;
    std::vector<TLogEntry> FEntries;
    std::size_t FDone = 0;
    std::size_t FTotal = 0;
    bool FStopped = false;
    bool FEnded = false;
    TString FFatalCode; // of the error that ended the list, empty for a failed load
};

// The list being looked up, or the last one; used on the window's thread only. Like uniTh it
// outlives the window, so that closing it never waits for a request in flight.
extern std::unique_ptr<TListTh> listTh;
