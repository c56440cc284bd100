// SPDX-License-Identifier: MIT

#include "ui/Form1.h"

#include "platform/widgets/Clipboard.h"
#include "platform/widgets/FormReader.h"
#include "platform/widgets/MessageQueue.h"
#include "resolver/ListTh.h"
#include "resolver/ResolveRequest.h"
#include "resolver/UniTh.h"
#include "ui/AccessKeyCommand.h"
#include "ui/Form1Description.h"
#include "ui/LiteTimer.h"
#include "ui/ResultTable.h"

#include <string>
#include <thread>

// Runs lookups in worker threads, a single name in TUniTh and a pasted list in TListTh, while the
// check timer polls for their results and writes them to the log. The flag ready is the gate: it
// is cleared before a worker starts, then set again by the worker of a name or by ShowListProgress
// for a list. A list pasted while the gate is shut joins the running list or waits in FWaitingList
// until the current results are shown.
TForm1* Form1 = nullptr;

namespace {

// The value itself is not needed: its initializer registers the timer class by name. The
// constructor mentions it so that it does not count as unused.
const bool liteTimerRegistered = RegisterComponentClass<TLiteTimer>(u"TLiteTimer");

constexpr std::uint16_t EnterKey = 13;
constexpr std::uint16_t EscapeKey = 27;

const TString FormCaption = u"Quorbel";

TString CountText(std::size_t count) {
    return TextOfAscii(std::to_string(count));
}

} // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    (void)liteTimerRegistered;
}

TStringView TForm1::Description() const {
    return Form1Description;
}

// The handlers use these four pointers without a null check, so they must be set before the first
// event arrives.
void TForm1::Loaded() {
    Edit1 = FindComponentAs<TEdit>(u"Edit1");
    Button1 = FindComponentAs<TButton>(u"Button1");
    Memo1 = FindComponentAs<TMemo>(u"Memo1");
    check = FindComponentAs<TLiteTimer>(u"check");
    Edit1->SetOnPaste(
        [this](TObject* sender, const TString& text) { return Edit1Paste(sender, text); });
    // Escape stops a list wherever the keyboard focus is; the log and the button take no other
    // key of the window's.
    const TKeyEvent escapeStopsList = [this](TObject*, std::uint16_t& key, TShiftState) {
        StopListOnEscape(key);
    };
    Memo1->SetPublishedProperty(u"OnKeyDown", escapeStopsList);
    Button1->SetPublishedProperty(u"OnKeyDown", escapeStopsList);
    AddWindowCommand(CopyTableMenuItem, [this] { CopyTable(); });
    AddAccessKeyCommand(*this);
}

void TForm1::CopyTable() {
    SetClipboardText(ResultTable(FShownLookups));
}

void TForm1::ShowEntries(const std::vector<TLogEntry>& entries) {
    // One change of the log for all of them: a list brings many lines a tick.
    std::vector<TString> lines;
    for (const TLogEntry& entry : entries) {
        const std::vector<TString> entryLines = LogLinesOf(entry);
        lines.insert(lines.end(), entryLines.begin(), entryLines.end());
        if (const TLookupResult* result = std::get_if<TLookupResult>(&entry)) {
            FShownLookups.push_back(*result);
        }
    }
    Memo1->Lines().AddLines(lines);
}

// Binds a handler's name to this form. The strings must stay in step with the names asked for, as
// an unknown one gives nullopt.
std::optional<TPropertyValue> TForm1::MethodAddress(const TString& name) {
    if (name == u"FormCreate") {
        return TNotifyEvent([this](TObject* sender) { FormCreate(sender); });
    }
    if (name == u"Button1Click") {
        return TNotifyEvent([this](TObject* sender) { Button1Click(sender); });
    }
    if (name == u"checkTimer") {
        return TNotifyEvent([this](TObject* sender) { checkTimer(sender); });
    }
    if (name == u"Edit1KeyDown") {
        return TKeyEvent([this](TObject* sender, std::uint16_t& key, TShiftState shift) {
            Edit1KeyDown(sender, key, shift);
        });
    }
    if (name == u"FormKeyDown") {
        return TKeyEvent([this](TObject* sender, std::uint16_t& key, TShiftState shift) {
            FormKeyDown(sender, key, shift);
        });
    }
    return std::nullopt;
}

void TForm1::FormCreate(TObject*) {
    ready = true;
}

void TForm1::Button1Click(TObject*) {
    if (!ready) {
        return;
    }
    // Taken first, because ShowFinishedLookup clears the input line.
    const TString screenName = Edit1->Text();
    if (check->Enabled()) {
        // The last lookup has ended, but the timer has not shown its lines yet.
        ShowFinishedLookup();
    }
    ready = false;
    auto worker = std::make_unique<TUniTh>(screenName);
    worker->SetPriority(TThreadPriority::tpLower);
    worker->Start();
    uniTh = std::move(worker);
    check->SetEnabled(true);
}

void TForm1::Edit1KeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    // A key in the empty input line starts a name: time to have the connection ready.
    if (Edit1->Text().empty()) {
        PrepareResolver();
    }
    StopListOnEscape(Key);
    ClickOnEnter(Key);
}

void TForm1::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    StopListOnEscape(Key);
    ClickOnEnter(Key);
}

void TForm1::StopListOnEscape(std::uint16_t Key) {
    if (Key != EscapeKey) {
        return;
    }
    if (listTh && !listTh->Terminated()) {
        listTh->Stop();
    }
    // A list waiting for the lookup or list before it is the user's too, though no thread runs
    // it yet; it has sent nothing, so it stops at once, its line after those of the one before.
    if (!FWaitingList.empty()) {
        FStoppedWaiting += FWaitingList.size();
        FWaitingList.clear();
        if (check->Enabled()) {
            checkTimer(this);
        } else {
            StartWaitingList();
        }
    }
}

// True means the paste was dealt with here, even if it was refused for its length; false leaves
// the text to the input line.
bool TForm1::Edit1Paste(TObject*, const TString& text) {
    const std::vector<TString> lines = ListLines(text);
    if (lines.size() < 2) {
        return false; // one line stays in the input line, as typed text does
    }
    if (lines.size() > MaxListLines) {
        Memo1->Lines().Add(ListTooLongLine);
        return true;
    }
    if (listTh && !listTh->Terminated() && listTh->Append(lines)) {
        ShowListProgress();
        return true;
    }
    // A list already waiting makes later ones queue behind it even if ready is set, which keeps
    // their order. The limit covers all waiting lines together, and a paste is taken whole or not
    // at all: with room for 10 lines, one of 12 adds none.
    if (!ready || !FWaitingList.empty()) {
        // After the lookup or the list under way.
        if (FWaitingList.size() + lines.size() > MaxListLines) {
            Memo1->Lines().Add(ListTooLongLine);
        } else {
            FWaitingList.insert(FWaitingList.end(), lines.begin(), lines.end());
        }
        return true;
    }
    // The finished name's lines go into the log before the list's. FWaitingList is empty here, so
    // showing them starts no other list.
    if (check->Enabled()) {
        ShowFinishedLookup();
    }
    StartList(lines);
    return true;
}

void TForm1::StartList(const std::vector<TString>& lines) {
    ready = false;
    auto list = std::make_unique<TListTh>();
    // Filled before Start, so the worker has its lines from the outset.
    list->Append(lines);
    list->SetPriority(TThreadPriority::tpLower);
    list->Start();
    listTh = std::move(list);
    check->SetEnabled(true);
    ShowListProgress();
}

void TForm1::ShowListProgress() {
    // The done signal first: the lines taken after it are the list's last.
    const bool ended = listTh->Terminated();
    const std::vector<TLogEntry> entries = listTh->TakeEntries();
    ShowEntries(entries);
    if (!entries.empty()) {
        Edit1->SetText({});
    }
    if (!ended) {
        SetCaption(FormCaption + u" — " + CountText(listTh->Done()) + u" из " +
                   CountText(listTh->Total()));
        return;
    }
    SetCaption(FormCaption);
    listTh.reset();
    check->SetEnabled(false);
    ready = true;
    StartWaitingList();
}

void TForm1::StartWaitingList() {
    if (FStoppedWaiting != 0) {
        Memo1->Lines().Add(ListStoppedLine(FStoppedWaiting));
        FStoppedWaiting = 0;
    }
    if (!FWaitingList.empty()) {
        const std::vector<TString> waiting = std::move(FWaitingList);
        FWaitingList.clear();
        StartList(waiting);
    }
}

void TForm1::ClickOnEnter(std::uint16_t Key) {
    if (Key != EnterKey || Edit1->Text().empty()) {
        return;
    }
    MSG removed;
    // Takes the character message of the Enter key out of the queue, so that it does not reach the
    // focused control after the click.
    PeekMessageW(&removed, 0, WM_CHAR, WM_CHAR, PM_REMOVE);
    Button1->Click();
}

void TForm1::checkTimer(TObject*) {
    if (listTh) {
        ShowListProgress();
        return;
    }
    if (!uniTh || !uniTh->Terminated()) {
        return;
    }
    Memo1->Lines().Add(uniTh->add);
    if (!uniTh->add1.empty()) {
        Memo1->Lines().Add(uniTh->add1);
    }
    FShownLookups.push_back(uniTh->result); // the lines' own value, for the table
    Edit1->SetText({});
    check->SetEnabled(false);
    StartWaitingList();
}

// Call this only when the worker is at its end, as the wait blocks the window's thread. It then
// does all that a tick would do.
void TForm1::ShowFinishedLookup() {
    // The worker sets ready just before its done signal: the wait is a few instructions long.
    while (!uniTh->Terminated()) {
        std::this_thread::yield();
    }
    checkTimer(this);
}
