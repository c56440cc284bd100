// SPDX-License-Identifier: MIT

#include "resolver/ListTh.h"

#include "platform/core/ComApartment.h"
#include "platform/core/Exceptions.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/OneLookup.h"
#include "resolver/RequestPacer.h"
#include "resolver/ResolveBatch.h"
#include "resolver/ScreenNameInput.h"

#include <algorithm>
#include <string>

std::unique_ptr<TListTh> listTh;

namespace {

using TClock = std::chrono::steady_clock;

// VK's three requests a second, with a margin for the time a request takes to reach it.
constexpr std::size_t RequestsPerSpan = 3;
constexpr auto PacingSpan = std::chrono::milliseconds(1050);
// A passing error is waited out for 1, 2, 4 and 8 seconds before the list gives up.
constexpr int MaxSlowdowns = 4;

TString Count(std::size_t count) {
    return TextOfAscii(std::to_string(count));
}

const TString StoppedWhy = u"Список остановлен.";

// Why a list ended, and how many of its lines were not looked up.
TString ListEndLine(const TString& why, std::size_t notLookedUp) {
    return why + u" Не определено строк: " + Count(notLookedUp);
}

// Errors every later name would meet too: the key (5), the version (8), a flood control (9), the
// method's own rate limit (29).
bool EndsTheList(const TString& code) {
    return code == u"5" || code == u"8" || code == u"9" || code == u"29";
}

// Errors VK documents as passing, to be tried again later: an unknown one (1), too many requests
// per second (6), its internal error (10).
bool IsPassing(const TString& code) {
    return code == u"1" || code == u"6" || code == u"10";
}

// VK could not compile or run the script itself (12, 13): a fault of that batch, not of the key.
bool RefusesTheScript(const TString& code) {
    return code == u"12" || code == u"13";
}

std::vector<TString> NamesOf(const std::vector<TLookupResult>& asked) {
    std::vector<TString> names;
    for (const TLookupResult& result : asked) {
        names.push_back(result.ScreenName);
    }
    return names;
}

} // namespace

struct TListTh::TBatch {
    std::vector<TLookupResult> Asked; // the lines as given and the names read from them
    std::size_t FormBytes = 0;        // of their calls in an "execute" request's form
};

std::vector<TString> ListLines(TStringView pasted) {
    std::vector<TString> lines;
    std::size_t start = 0;
    while (start <= pasted.size()) {
        std::size_t end = pasted.find_first_of(u"\r\n\u2028\u2029", start);
        if (end == TStringView::npos) {
            end = pasted.size();
        }
        if (TString line = TrimmedInput(pasted.substr(start, end - start)); !line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

TString ListStoppedLine(std::size_t notLookedUp) {
    return ListEndLine(StoppedWhy, notLookedUp);
}

bool TListTh::Append(const std::vector<TString>& lines) {
    const std::lock_guard lock(FLock);
    if (FEnded || FStopped || FPending.size() + lines.size() > MaxListLines) {
        return false;
    }
    FPending.insert(FPending.end(), lines.begin(), lines.end());
    FTotal += lines.size();
    FWake.notify_all();
    return true;
}

void TListTh::Stop() {
    const std::lock_guard lock(FLock);
    FStopped = true;
    FWake.notify_all();
}

std::vector<TLogEntry> TListTh::TakeEntries() {
    const std::lock_guard lock(FLock);
    std::vector<TLogEntry> taken;
    taken.swap(FEntries);
    return taken;
}

std::size_t TListTh::Done() const {
    const std::lock_guard lock(FLock);
    return FDone;
}

std::size_t TListTh::Total() const {
    const std::lock_guard lock(FLock);
    return FTotal;
}

void TListTh::Emit(TLookupResult result) {
    const std::lock_guard lock(FLock);
    FEntries.emplace_back(std::move(result));
    ++FDone;
}

bool TListTh::WaitUntil(TClock::time_point then) {
    std::unique_lock lock(FLock);
    FWake.wait_until(lock, then, [this] { return FStopped; });
    return !FStopped;
}

// Takes the next names to ask for together, their calls within formBound bytes (always one at
// least); lines that need no request at the front of the list get their lines at once. False when
// nothing is left to ask for.
bool TListTh::TakeBatch(TBatch& batch, bool together, std::size_t formBound) {
    const std::lock_guard lock(FLock);
    while (!FPending.empty() && !FStopped) {
        TLookupResult read = ReadGivenText(FPending.front(), MaxListLineLength);
        if (read.Outcome != TLookupOutcome::NotLookedUp) {
            if (!batch.Asked.empty()) {
                break; // its line comes after theirs
            }
            FEntries.emplace_back(std::move(read));
            ++FDone;
            FPending.pop_front();
            continue;
        }
        const std::size_t bytes = together ? BatchFormBytesOf(read.ScreenName) : 0;
        if (!batch.Asked.empty() && batch.FormBytes + bytes > formBound) {
            break;
        }
        batch.FormBytes += bytes;
        batch.Asked.push_back(std::move(read));
        FPending.pop_front();
        if (!together || batch.Asked.size() == MaxNamesPerBatch) {
            break;
        }
    }
    if (batch.Asked.empty()) {
        // Ended under the same lock that Append takes: a paste from now on starts a list of its
        // own rather than joining this one's end, where nothing would take it.
        FEnded = true;
    }
    return !batch.Asked.empty();
}

void TListTh::PutBack(const TBatch& batch, std::size_t from) {
    const std::lock_guard lock(FLock);
    for (std::size_t at = batch.Asked.size(); at > from; --at) {
        FPending.push_front(batch.Asked[at - 1].Given);
    }
}

// Sends one batch and shows what came back. Names left unanswered go back to the front of the
// list, in order.
TListTh::TOutcome TListTh::RunBatch(TBatch& batch, const std::optional<TSecret>& key) {
    const auto putBack = [this, &batch](std::size_t from) { PutBack(batch, from); };
    if (batch.Asked.size() == 1) {
        TLookupResult result = batch.Asked[0];
        AskVk(result, key);
        FFatalCode = result.ErrorCode;
        if (result.Outcome == TLookupOutcome::FailedLoad || IsPassing(FFatalCode)) {
            putBack(0);
            return result.Outcome == TLookupOutcome::FailedLoad ? TOutcome::Fatal
                                                                : TOutcome::Passing;
        }
        Emit(std::move(result));
        return EndsTheList(FFatalCode) ? TOutcome::Fatal : TOutcome::Answered;
    }

    TBatchAnswer answer;
    try {
        const TBatchRequest request = BuildBatchResolveRequest(NamesOf(batch.Asked));
        answer =
            InterpretBatchAnswer(PostHttpsForm(request.Address, request.Form, key), batch.Asked);
    } catch (const ERequestTooLarge&) {
        putBack(0);
        return TOutcome::TooLarge;
    } catch (const Exception&) {
        FFatalCode.clear();
        putBack(0);
        return TOutcome::Fatal;
    }
    if (!answer.ErrorCode.empty()) {
        FFatalCode = answer.ErrorCode;
        if (IsPassing(FFatalCode)) {
            putBack(0);
            return TOutcome::Passing;
        }
        if (EndsTheList(FFatalCode)) {
            TLookupResult refused = batch.Asked[0];
            refused.Outcome = TLookupOutcome::ApiError;
            refused.ErrorCode = answer.ErrorCode;
            refused.ErrorMessage = answer.ErrorMessage;
            refused.KeyUse = KeyUseOf(key);
            Emit(std::move(refused));
            putBack(1);
            return TOutcome::Fatal;
        }
        putBack(0);
        // A script VK could not run costs only its own batch; any other refusal says that VK
        // does not run "execute" for this key: the same names, and the rest, one request each.
        return RefusesTheScript(FFatalCode) ? TOutcome::ScriptRefused : TOutcome::PerName;
    }
    for (std::size_t at = 0; at < answer.Results.size(); ++at) {
        FFatalCode = answer.Results[at].ErrorCode;
        if (IsPassing(FFatalCode)) {
            putBack(at);
            return TOutcome::Passing;
        }
        Emit(std::move(answer.Results[at]));
        if (EndsTheList(FFatalCode)) {
            putBack(at + 1);
            return TOutcome::Fatal;
        }
    }
    return TOutcome::Answered;
}

void TListTh::EndList(const TString& why) {
    const std::lock_guard lock(FLock);
    if (!why.empty()) {
        FEntries.emplace_back(ListEndLine(why, FPending.size()));
    }
    FPending.clear();
    FEnded = true;
}

void TListTh::Execute() {
    TString why;
    try {
        const TComApartment apartment;
        PrepareResolver();
        TRequestPacer pacer(RequestsPerSpan, PacingSpan);
        bool together = true;     // until VK refuses "execute" for the key
        std::size_t oneByOne = 0; // names of a refused script, still to ask one each
        std::size_t formBound = MaxBatchFormBytes;
        int slowdowns = 0;
        for (;;) {
            const std::optional<TSecret> key = CurrentAccessKey();
            TBatch batch;
            if (!TakeBatch(batch, key.has_value() && together && oneByOne == 0, formBound)) {
                break;
            }
            if (!WaitUntil(pacer.NextStart(TClock::now()))) {
                PutBack(batch, 0);
                break;
            }
            pacer.Began(TClock::now());
            const TOutcome outcome = RunBatch(batch, key);
            if (outcome == TOutcome::PerName) {
                together = false;
            } else if (outcome == TOutcome::ScriptRefused) {
                oneByOne = batch.Asked.size();
            } else if (outcome == TOutcome::TooLarge) {
                // Asked again in halves, and no later batch is larger than the half.
                formBound = batch.FormBytes / 2;
            } else if (outcome == TOutcome::Passing) {
                if (++slowdowns > MaxSlowdowns) {
                    why = u"Список прерван после ошибки API " + FFatalCode + u'.';
                    break;
                }
                if (!WaitUntil(TClock::now() + std::chrono::seconds(1 << (slowdowns - 1)))) {
                    break;
                }
            } else if (outcome == TOutcome::Fatal) {
                why = FFatalCode.empty() ? TString(u"Список прерван: VK не ответил.")
                                         : u"Список прерван после ошибки API " + FFatalCode + u'.';
                break;
            } else {
                slowdowns = 0;
                oneByOne -= std::min(oneByOne, batch.Asked.size());
            }
        }
    } catch (...) {
        why = u"Список прерван.";
    }
    {
        const std::lock_guard lock(FLock);
        if (why.empty() && FStopped) {
            why = StoppedWhy;
        }
    }
    EndList(why);
    Terminate();
}
