// SPDX-License-Identifier: MIT

#include "ui/Form1.h"

#include "platform/widgets/FormReader.h"
#include "platform/widgets/MessageQueue.h"
#include "resolver/UniTh.h"
#include "ui/AccessKeyCommand.h"
#include "ui/Form1Description.h"
#include "ui/LiteTimer.h"

#include <thread>

TForm1* Form1 = nullptr;

namespace {

const bool liteTimerRegistered = RegisterComponentClass<TLiteTimer>(u"TLiteTimer");

constexpr std::uint16_t EnterKey = 13;

} // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    (void)liteTimerRegistered;
}

TStringView TForm1::Description() const {
    return Form1Description;
}

void TForm1::Loaded() {
    Edit1 = FindComponentAs<TEdit>(u"Edit1");
    Button1 = FindComponentAs<TButton>(u"Button1");
    Memo1 = FindComponentAs<TMemo>(u"Memo1");
    check = FindComponentAs<TLiteTimer>(u"check");
    AddAccessKeyCommand(*this);
}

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
        WarmUpResolver();
    }
    ClickOnEnter(Key);
}

void TForm1::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    ClickOnEnter(Key);
}

void TForm1::ClickOnEnter(std::uint16_t Key) {
    if (Key != EnterKey || Edit1->Text().empty()) {
        return;
    }
    MSG removed;
    PeekMessageW(&removed, 0, WM_CHAR, WM_CHAR, PM_REMOVE);
    Button1->Click();
}

void TForm1::checkTimer(TObject*) {
    if (!uniTh || !uniTh->Terminated()) {
        return;
    }
    Memo1->Lines().Add(uniTh->add);
    if (!uniTh->add1.empty()) {
        Memo1->Lines().Add(uniTh->add1);
    }
    Edit1->SetText({});
    check->SetEnabled(false);
}

void TForm1::ShowFinishedLookup() {
    // The worker sets ready just before its done signal: the wait is a few instructions long.
    while (!uniTh->Terminated()) {
        std::this_thread::yield();
    }
    checkTimer(this);
}
