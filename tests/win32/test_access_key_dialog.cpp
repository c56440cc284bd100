// SPDX-License-Identifier: MIT
// The access key's item in the window's system menu and its dialog over real Windows controls,
// driven with keys through the system's input queue. The key goes to the Credential Manager of
// the tests' scratch prefix.

#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/core/CredentialStore.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/win32/ControlWindow.h"
#include "platform/widgets/win32/SecretDialog.h"
#include "resolver/AccessKey.h"
#include "tests/support/ProcessMemory.h"
#include "ui/AccessKeyCommand.h"
#include "ui/Form1.h"

#include <deque>
#include <doctest.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string MadeUpKey = "made-up-key-0123456789abcdef";
// Lets the cases read the store directly, apart from what CurrentAccessKey answers.
const TCredential ProgramCredential{u"org.quorbel.Quorbel.AccessKey", u""};

// The static runs its start-up on the first call only, so the cases share one form. SendInput
// feeds the foreground window, hence SetForegroundWindow.
TForm1& startedForm() {
    static TForm1* const form = [] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Form1->Show();
        SetForegroundWindow(Form1->Native().Handle);
        return Form1;
    }();
    return *form;
}

// SendInput returns how many events it queued; a shortfall would leave a key half typed, so it
// ends the case.
void send(std::vector<INPUT> inputs) {
    REQUIRE(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
            inputs.size());
}

// Each key goes down and up before the next one, so two Tabs and a Space make six events. A held
// modifier can't be expressed this way.
std::vector<INPUT> keys(std::initializer_list<WORD> virtualKeys) {
    std::vector<INPUT> inputs;
    for (const WORD key : virtualKeys) {
        for (const bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        }
    }
    return inputs;
}

// KEYEVENTF_UNICODE carries the character itself in wScan, so the keyboard layout doesn't matter.
// Each char is widened as it is, so the text has to be ASCII.
std::vector<INPUT> text(std::string_view typed) {
    std::vector<INPUT> inputs;
    for (const char character : typed) {
        for (const bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = static_cast<WORD>(character);
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
    }
    return inputs;
}

TString itemText(HWND dialog, int id) {
    wchar_t buffer[512] = {};
    GetDlgItemTextW(dialog, id, buffer, 512);
    return TString(reinterpret_cast<const char16_t*>(buffer));
}

// Steps run one by one on a thread timer, which ticks inside the dialog's own modal loop: each
// runs once the dialog is there and the previous step has returned true.
std::deque<std::function<bool(HWND dialog)>> steps;

// #32770 is the system's class for dialogs. GetActiveWindow sees only this thread's windows, so
// another program's dialog is never taken for ours.
HWND shownDialog() {
    const HWND active = GetActiveWindow();
    wchar_t className[16] = {};
    GetClassNameW(active, className, 16);
    return active && std::wstring(className) == L"#32770" && IsWindowVisible(active) ? active
                                                                                     : nullptr;
}

// At most one step is finished per tick. A step that returns false stays at the front and is
// called again on the next tick, so a step can wait for something by polling.
void CALLBACK runStep(HWND, UINT, UINT_PTR, DWORD) {
    const HWND dialog = shownDialog();
    if (dialog && !steps.empty() && steps.front()(dialog)) {
        steps.pop_front();
    }
}

// Opens the dialog as the system menu's item does, with steps to run in it.
void openDialogWith(std::deque<std::function<bool(HWND)>> dialogSteps) {
    // ShowAccessKeyDialog returns only once the dialog is closed, so one of the steps has to close
    // it. A dialog that closes too early leaves steps behind, which the last check reports.
    steps = std::move(dialogSteps);
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, runStep);
    ShowAccessKeyDialog(startedForm());
    KillTimer(nullptr, timer);
    CHECK(steps.empty());
}

// The flags start false, so a step that never ran fails the checks instead of passing them.
struct Opened {
    bool masked = false;
    bool focusInField = false;
    TString keeping;
};

// The step keeps a reference, so opened must live until openDialogWith returns.
std::function<bool(HWND)> see(Opened& opened) {
    return [&opened](HWND dialog) {
        const HWND field = GetDlgItem(dialog, SecretFieldId);
        opened.masked = (GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD) != 0;
        opened.focusInField = GetFocus() == field;
        opened.keeping = itemText(dialog, SecretKeepingId);
        return true;
    };
}

// The keys are only queued here; the dialog's loop handles them after the step returns, so the
// next step can't assume their effect has already happened.
std::function<bool(HWND)> press(std::vector<INPUT> inputs) {
    return [inputs = std::move(inputs)](HWND) {
        send(inputs);
        return true;
    };
}

} // namespace

TEST_CASE("the dialog opens masked with the focus in the key's field, and Enter saves") {
    RemoveAccessKey();
    Opened opened;
    std::vector<INPUT> typed = text(MadeUpKey);
    const std::vector<INPUT> enter = keys({VK_RETURN});
    typed.insert(typed.end(), enter.begin(), enter.end());
    openDialogWith({see(opened), press(typed)});
    CHECK(opened.masked);
    CHECK(opened.focusInField);
    CHECK(opened.keeping == u"Ключ будет храниться в хранилище учётных данных системы.");
    CHECK(CurrentAccessKey() == MadeUpKey);
    CHECK(ReadCredential(ProgramCredential).Secret == MadeUpKey);
}

TEST_CASE("Escape cancels and a malformed key is refused with its reason") {
    // A key saved beforehand shows that cancelling restores nothing and loses nothing: it must
    // still be the current one afterwards.
    REQUIRE(SaveAccessKey(TSecret("earlier-made-up-key")) == TKeyKeeping::Stored);
    std::vector<INPUT> typed = text(MadeUpKey);
    const std::vector<INPUT> escape = keys({VK_ESCAPE});
    typed.insert(typed.end(), escape.begin(), escape.end());
    openDialogWith({press(typed)});
    CHECK(CurrentAccessKey() == std::string("earlier-made-up-key"));

    TString reason;
    // The space between the words is what makes this key malformed.
    std::vector<INPUT> malformed = text("made up");
    const std::vector<INPUT> enter = keys({VK_RETURN});
    malformed.insert(malformed.end(), enter.begin(), enter.end());
    openDialogWith({press(malformed),
                    [&reason](HWND dialog) {
                        // Returning false while the message is empty repeats this step every tick.
                        // Escape is therefore sent only after the reason has been read, not while
                        // Enter is still being handled.
                        reason = itemText(dialog, SecretMessageId);
                        return !reason.empty();
                    },
                    press(keys({VK_ESCAPE}))});
    CHECK(reason == u"В ключе не может быть пробелов и управляющих символов.");
    CHECK(CurrentAccessKey() == std::string("earlier-made-up-key"));
}

TEST_CASE("the remove button forgets the key, here and in the store") {
    REQUIRE(SaveAccessKey(TSecret(MadeUpKey)) == TKeyKeeping::Stored);
    // Tab twice from the field is the remove button, as on Linux.
    openDialogWith({press(keys({VK_TAB, VK_TAB, VK_SPACE}))});
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(ReadCredential(ProgramCredential).Secret == std::nullopt);
}

// A key typed into the field, saved and then removed, leaves no copy in the process's memory,
// UTF-8 or UTF-16. The key is made for the run and known here only masked.
TEST_CASE("a key typed into the field leaves no copy once removed") {
    RemoveAccessKey();
    // The test holds the key only XORed with this value; a plain copy of its own would be found by
    // the search and fail the last checks.
    constexpr unsigned char mask = 0x5A;
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string masked;
    std::string maskedText;
    std::vector<INPUT> typed;
    for (int i = 0; i < 48; ++i) {
        masked += static_cast<char>(alphabet[random() % alphabet.size()] ^ mask);
        // The masked form of the key in UTF-16: each low byte is followed by a zero high byte,
        // which masks to the mask itself. For 'a', 0x61 becomes 0x3B and is followed by 0x5A.
        maskedText += masked.back();
        maskedText += static_cast<char>(mask);
        for (const bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            // The plain characters lie each in a separate INPUT record, so they never form a
            // continuous run of the key in this vector.
            input.ki.wScan = static_cast<WORD>(static_cast<unsigned char>(masked.back() ^ mask));
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            typed.push_back(input);
        }
    }
    const std::vector<INPUT> enter = keys({VK_RETURN});
    typed.insert(typed.end(), enter.begin(), enter.end());
    openDialogWith({press(typed)});
    REQUIRE(CurrentAccessKey().has_value());
    // While the key is saved the search must find it; without this the two negative checks below
    // could pass with a search that finds nothing.
    CHECK(ProcessMemoryHolds(masked, mask));
    CHECK(RemoveAccessKey() == TKeyRemoval::Removed);
    CHECK_FALSE(ProcessMemoryHolds(masked, mask));
    CHECK_FALSE(ProcessMemoryHolds(maskedText, mask));
}

TEST_CASE("the item is in the window's system menu and opens the dialog") {
    const HWND window = startedForm().Native().Handle;
    const HMENU menu = GetSystemMenu(window, FALSE);
    REQUIRE(menu != nullptr);
    UINT id = 0;
    // The item is looked up by its caption, as a user would find it; id stays 0 if no caption
    // matches.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        if (std::wstring(caption) == L"Ключ доступа VK…") {
            id = GetMenuItemID(menu, i);
        }
    }
    REQUIRE(id != 0);
    // Windows uses the low four bits of a WM_SYSCOMMAND id internally, so an item's own id has to
    // be a multiple of 16.
    CHECK((id & 0xF) == 0);
    steps = {press(keys({VK_ESCAPE}))};
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, runStep);
    // SendMessageW comes back only after the dialog has closed, so the steps and the timer must be
    // set up before it, and the Escape step is what ends the call.
    SendMessageW(window, WM_SYSCOMMAND, id, 0);
    KillTimer(nullptr, timer);
    CHECK(steps.empty());
}
