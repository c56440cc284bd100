// SPDX-License-Identifier: MIT

#include "resolver/ListTh.h"

#include "platform/core/ComApartment.h"
#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"
#include "platform/core/XmlDocument.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/RequestPacer.h"
#include "resolver/ResolveBatch.h"
#include "resolver/ScreenNameInput.h"

#include <string>

std::unique_ptr<TListTh> listTh;

namespace {

using TClock = std::chrono::steady_clock;

// VK's three requests a second, with a margin for the time a request takes to reach it.
constexpr std::size_t RequestsPerSpan = 3;
constexpr auto PacingSpan = std::chrono::milliseconds(1050);
// Error 6 is met again after 1, 2, 4 and 8 seconds before the list gives up.
constexpr int MaxSlowdowns = 4;
// The names of one "execute" request, in UTF-16 units, so that its address stays short.
constexpr std::size_t MaxBatchNameUnits = 2000;

TString Count(std::size_t count) {
    return TextOfAscii(std::to_string(count));
}

// Errors every later name would meet too: the key (5), the version (8), a flood control (9), the
// method's own rate limit (29).
bool EndsTheList(const TString& code) {
    return code == u"5" || code == u"8" || code == u"9" || code == u"29";
}

// The error code an answer reports for the request as a whole, XML or JSON; empty for none.
TString ErrorCodeOf(std::string_view body) {
    try {
        if (IsJsonAnswer(body)) {
            const TJsonValue answer = ReadJson(body);
            const TJsonValue* error =
                answer.Kind() == TJsonValue::TKind::Object ? answer.Member(u"error") : nullptr;
            const TJsonValue* code = error != nullptr && error->Kind() == TJsonValue::TKind::Object
                                         ? error->Member(u"error_code")
                                         : nullptr;
            return code != nullptr && code->Kind() == TJsonValue::TKind::Number ? code->Text()
                                                                                : TString();
        }
        TXMLDocument document;
        document.LoadFromXml(body);
        const TXmlNode& root = document.DocumentElement();
        return root.NodeName() == u"error" ? root.ChildNodes(u"error_code").Text() : TString();
    } catch (const Exception&) {
        return {}; // read again, and refused there, as one lookup's answer is
    }
}

} // namespace

struct TListTh::TBatch {
    std::vector<TString> Given; // the lines as given, for the log
    std::vector<TString> Names; // the names read from them, for VK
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
    return u"Список остановлен. Не определено строк: " + Count(notLookedUp);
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

std::vector<TString> TListTh::TakeLines() {
    const std::lock_guard lock(FLock);
    std::vector<TString> taken;
    taken.swap(FLines);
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

void TListTh::Emit(const TResolveLines& lines) {
    const std::lock_guard lock(FLock);
    FLines.push_back(lines.add);
    if (!lines.add1.empty()) {
        FLines.push_back(lines.add1);
    }
    ++FDone;
}

bool TListTh::WaitUntil(TClock::time_point then) {
    std::unique_lock lock(FLock);
    FWake.wait_until(lock, then, [this] { return FStopped; });
    return !FStopped;
}

// Takes the next names to ask for together; lines that need no request at the front of the list
// get their lines at once. False when nothing is left to ask for.
bool TListTh::TakeBatch(TBatch& batch, bool together) {
    const std::lock_guard lock(FLock);
    std::size_t units = 0;
    while (!FPending.empty() && !FStopped) {
        const TString& line = FPending.front();
        const TScreenNameInput input = line.size() > MaxListLineLength
                                           ? TScreenNameInput{{}, LineTooLongLine}
                                           : ReadScreenNameInput(line);
        if (!input.NoPageLine.empty()) {
            if (!batch.Names.empty()) {
                break; // its line comes after theirs
            }
            if (input.NoPageLine == LineTooLongLine) {
                FLines.push_back(LineTooLongLine);
            } else {
                FLines.push_back(RequestLine(line));
                FLines.push_back(input.NoPageLine);
            }
            ++FDone;
            FPending.pop_front();
            continue;
        }
        if (!batch.Names.empty() && units + input.ScreenName.size() > MaxBatchNameUnits) {
            break;
        }
        units += input.ScreenName.size();
        batch.Given.push_back(line);
        batch.Names.push_back(input.ScreenName);
        FPending.pop_front();
        if (!together || batch.Names.size() == MaxNamesPerBatch) {
            break;
        }
    }
    return !batch.Names.empty();
}

// Sends one batch and shows what came back. Names left unanswered go back to the front of the
// list, in order.
TListTh::TOutcome TListTh::RunBatch(TBatch& batch, const std::optional<TSecret>& key) {
    const auto putBack = [this, &batch](std::size_t from) {
        const std::lock_guard lock(FLock);
        FPending.insert(FPending.begin(), batch.Given.begin() + static_cast<std::ptrdiff_t>(from),
                        batch.Given.end());
    };
    std::string body;
    try {
        if (batch.Names.size() > 1) {
            body = FetchHttps(BuildBatchResolveRequest(batch.Names), key);
        } else {
            body = FetchHttps(key ? BuildKeyedResolveRequest(batch.Names[0])
                                  : BuildResolveRequest(batch.Names[0]),
                              key);
        }
    } catch (const Exception&) {
        putBack(0);
        return TOutcome::Fatal;
    }
    const TKeyUse keyUse = key ? TKeyUse::WithKey
                           : StoredAccessKeyProblem() != TKeyProblem::None
                               ? TKeyUse::StoredKeyUnusable
                               : TKeyUse::WithoutKey;

    if (batch.Names.size() == 1) {
        FFatalCode = ErrorCodeOf(body);
        if (FFatalCode == u"6") {
            putBack(0);
            return TOutcome::Slower;
        }
        TResolveLines lines;
        try {
            TXMLDocument document;
            InterpretBody(body, document, batch.Given[0], lines, keyUse);
        } catch (const EContentError&) {
            // As in one lookup: the lines written before the fault stand.
        } catch (const Exception&) {
            FFatalCode.clear();
            putBack(0);
            return TOutcome::Fatal;
        }
        Emit(lines);
        return EndsTheList(FFatalCode) ? TOutcome::Fatal : TOutcome::Answered;
    }

    TBatchAnswer answer;
    try {
        answer = InterpretBatchAnswer(body, batch.Given);
    } catch (const Exception&) {
        FFatalCode.clear();
        putBack(0);
        return TOutcome::Fatal;
    }
    if (!answer.ErrorCode.empty()) {
        FFatalCode = answer.ErrorCode;
        if (FFatalCode == u"6") {
            putBack(0);
            return TOutcome::Slower;
        }
        if (EndsTheList(FFatalCode)) {
            Emit({RequestLine(batch.Given[0]),
                  ApiErrorLine(answer.ErrorCode, answer.ErrorMessage, keyUse)});
            putBack(1);
            return TOutcome::Fatal;
        }
        // VK does not run "execute" for this key: the same names, one request each.
        putBack(0);
        return TOutcome::PerName;
    }
    for (std::size_t at = 0; at < answer.Lines.size(); ++at) {
        FFatalCode = answer.ErrorCodes[at];
        if (FFatalCode == u"6") {
            putBack(at);
            return TOutcome::Slower;
        }
        Emit(answer.Lines[at]);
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
        FLines.push_back(why + u" Не определено строк: " + Count(FPending.size()));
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
        bool together = true;
        int slowdowns = 0;
        for (;;) {
            const std::optional<TSecret> key = CurrentAccessKey();
            TBatch batch;
            if (!TakeBatch(batch, key.has_value() && together)) {
                break;
            }
            if (!WaitUntil(pacer.NextStart(TClock::now()))) {
                const std::lock_guard lock(FLock);
                FPending.insert(FPending.begin(), batch.Given.begin(), batch.Given.end());
                break;
            }
            pacer.Began(TClock::now());
            const TOutcome outcome = RunBatch(batch, key);
            if (outcome == TOutcome::PerName) {
                together = false;
            } else if (outcome == TOutcome::Slower) {
                if (++slowdowns > MaxSlowdowns) {
                    why = u"Список прерван после ошибки API 6.";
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
            }
        }
    } catch (...) {
        why = u"Список прерван.";
    }
    {
        const std::lock_guard lock(FLock);
        if (why.empty() && FStopped) {
            why = u"Список остановлен.";
        }
    }
    EndList(why);
    Terminate();
}
