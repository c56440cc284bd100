// SPDX-License-Identifier: MIT
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"
#include "resolver/LookupResult.h"

#include <cstdint>
#include <vector>

class TLiteTimer;

// The program's single window: an input line for the screen name, a button that starts a
// lookup, a read-only log of the result lines, and the timer that polls for a lookup's end.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* AOwner);

    TString ClassName() const override { return u"TForm1"; }
    std::optional<TPropertyValue> MethodAddress(const TString& name) override;

    TEdit* Edit1 = nullptr;
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    TLiteTimer* check = nullptr;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Edit1KeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
    void FormKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
    void checkTimer(TObject* Sender);
    // A text pasted into Edit1: one of more than one line is a list, looked up line by line.
    bool Edit1Paste(TObject* Sender, const TString& text);
    // The log's lookups as a table on the clipboard, for a spreadsheet.
    void CopyTable();

protected:
    TStringView Description() const override;
    TString DescriptionName() const override { return u"Form1.qfm"; }
    void Loaded() override;

private:
    void ClickOnEnter(std::uint16_t Key);
    void StopListOnEscape(std::uint16_t Key);
    void ShowFinishedLookup();
    void StartList(const std::vector<TString>& lines);
    // Appends the list's lines so far; at its end, shows that it has ended.
    void ShowListProgress();
    // Starts the list waiting its turn, or says that Escape stopped it.
    void StartWaitingList();

    // Appends a lookup's lines, or a list's own line, to the log; a lookup is kept for the table.
    void ShowEntries(const std::vector<TLogEntry>& entries);

    // The lookups the log shows, in order: what the table is made of.
    std::vector<TLookupResult> FShownLookups;
    // A list pasted while a lookup of one name runs, started once its lines are shown.
    std::vector<TString> FWaitingList;
    // Lines of waiting lists that Escape stopped, reported where they would have started.
    std::size_t FStoppedWaiting = 0;
};

extern TForm1* Form1;
