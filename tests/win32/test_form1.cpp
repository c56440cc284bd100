// SPDX-License-Identifier: MIT
// The main window over real Windows controls: started as the program starts it, driven with keys
// that go through the system's input queue (SendInput), its loop run as Application::Run runs it.

#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/core/ComApartment.h"
#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/win32/FormWindow.h"
#include "resolver/ListTh.h"
#include "resolver/ResolveRequest.h"
#include "resolver/UniTh.h"
#include "tests/support/DoctestText.h"
#include "tests/win32/MessagePump.h"
#include "ui/Form1.h"
#include "ui/LiteTimer.h"
#include "ui/ResultTable.h"

#include <algorithm>
#include <commctrl.h>
#include <cstdlib>
#include <doctest.h>
#include <initguid.h>
#include <memory>
#include <oleacc.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The dpi of the test's Wine prefix (tests/wine/environment.sh), 96 unless it is set.
UINT expectedDpi() {
    // getenv returns null when the variable is unset, so atoi runs only on real text; text that is
    // not a number would come out as 0.
    const char* dpi = std::getenv("QUORBEL_WINE_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : 96;
}

// Lasts the full duration whatever arrives, because pumpFor's condition never holds. Messages go
// through DispatchWindowMessage in place of the pump's plain translate and dispatch.
void pump(std::chrono::milliseconds duration) {
    pumpFor(duration, &DispatchWindowMessage);
}

// Ten seconds is a ceiling, not a delay: done() is asked after each dispatched message and again
// once the queue is empty. A timeout comes back as false, so callers have to check the result.
template <class Done> bool pumpUntilDone(Done done) {
    return pumpUntil(done, 10s, &DispatchWindowMessage);
}

HWND handleOf(const TControl& control) {
    return control.Native().Handle;
}

// The program's own start-up, once for the whole test program. Lookups go to a loopback port
// that nothing listens on, so they fail at once, as they do without a network.
TForm1& startedForm() {
    // The first caller runs the start-up and later callers get the same form. The log, the focus
    // and the input line therefore carry over from case to case, which is why the cases measure
    // the log against a count taken beforehand.
    static TForm1* const form = [] {
        // Set before the form exists, so that no lookup can start without the route in place.
        SetFetchTestRoute(TFetchTestRoute{u"api.vk.ru", {{u"127.0.0.1", 1}}, {}, {}});
        Application->Initialize();
        Application->SetMainFormOnTaskBar(true);
        Application->CreateForm(Form1);
        Form1->Show();
        // SendInput delivers to whichever window is in the foreground; without this the keys of
        // every later case could land elsewhere.
        SetForegroundWindow(handleOf(*Form1));
        // Lets the messages of showing and activating the window run, so that the focus has
        // settled before the first case looks at it.
        pump(200ms);
        return Form1;
    }();
    return *form;
}

INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// A key pressed and released with the modifiers held around it.
void pressKey(WORD key, const std::vector<WORD>& modifiers = {}) {
    // The whole chord is one batch, so no other input can slip in between its keys. Ctrl+V becomes
    // four events: Ctrl down, V down, V up, Ctrl up.
    std::vector<INPUT> inputs;
    for (const WORD modifier : modifiers) {
        inputs.push_back(keyInput(modifier, false));
    }
    inputs.push_back(keyInput(key, false));
    inputs.push_back(keyInput(key, true));
    // Modifiers are released in the reverse order of pressing, and all of them are: one left down
    // would change the meaning of every key sent later.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
        inputs.push_back(keyInput(*modifier, true));
    }
    // SendInput returns how many events it inserted; fewer than asked means that input was blocked
    // and the chord is incomplete.
    REQUIRE(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
            inputs.size());
    // The keys are only queued so far. The pump fetches them and runs their handlers, so the
    // caller can check the effects on return.
    pump(150ms);
}

// Sends each UTF-16 unit as a Unicode key event rather than a virtual key, so the text does not
// depend on the keyboard layout and "я" can be typed on any. A character outside the basic plane
// would go as two units, each with its own press and release.
void typeText(std::u16string_view text) {
    std::vector<INPUT> inputs;
    for (const char16_t character : text) {
        for (const bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = character;
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
    }
    REQUIRE(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
            inputs.size());
    pump(150ms);
}

TString windowText(HWND window) {
    // GetWindowTextW also writes a terminating null, so the buffer is one unit longer than the
    // text. The resize then cuts it to the count returned, which leaves the null out; an empty
    // caption gives a buffer of one and a result of zero units.
    TString text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(
        window, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()))));
    return text;
}

void focus(const TControl& control) {
    // SetFocus works only for windows of the calling thread, which is the one the form was created
    // on. The check afterwards keeps a case from sending its keys to the wrong control.
    SetFocus(handleOf(control));
    pump(50ms);
    REQUIRE(GetFocus() == handleOf(control));
}

// The characters a window receives, seen before the control's own handling.
class CharacterLog {
public:
    explicit CharacterLog(HWND window) : m_window(window) {
        // The subclass holds a raw pointer to this object, hence no copying, and the object must
        // be gone before the window is. The procedure and the id together identify the subclass,
        // so the destructor has to name the same pair.
        SetWindowSubclass(m_window, &CharacterLog::procedure, 0x7E57,
                          reinterpret_cast<DWORD_PTR>(this));
    }
    ~CharacterLog() { RemoveWindowSubclass(m_window, &CharacterLog::procedure, 0x7E57); }
    CharacterLog(const CharacterLog&) = delete;
    CharacterLog& operator=(const CharacterLog&) = delete;

    std::u16string characters;

private:
    // The subclass installed last is called first, so a character is logged even if the control
    // would drop it. Every message is passed on unchanged, and the control behaves as it would
    // without the log.
    static LRESULT CALLBACK procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR data) {
        if (msg == WM_CHAR) {
            reinterpret_cast<CharacterLog*>(data)->characters += static_cast<char16_t>(wParam);
        }
        return DefSubclassProc(window, msg, wParam, lParam);
    }

    HWND m_window;
};

// Takes form.check being off as the end of the lookup. That is also its state when nothing was
// started, so callers confirm separately that a lookup ran, by a changed uniTh or a longer log.
void waitForLookupEnd(TForm1& form) {
    REQUIRE(pumpUntilDone([&] { return !form.check->Enabled(); }));
}

RECT boundsInForm(const TForm1& form, const TControl& control) {
    RECT rect;
    GetWindowRect(handleOf(control), &rect);
    // A null source window means screen coordinates, and the RECT is passed as its two corner
    // points. The result is in pixels of the form's client area, the same origin the designed
    // positions use.
    MapWindowPoints(nullptr, handleOf(form), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// What a screen reader reads of a window's object through MSAA.
struct AccessibleReading {
    TString name;
    TString description;
    // Stays 0 when the object reports no integer role; no standard role has that value.
    LONG role = 0;
    TString value;
};

// OBJID_CLIENT asks for the client area or the control itself, OBJID_WINDOW for the window with
// its frame. COM must be initialised on the calling thread.
AccessibleReading readAccessible(HWND window, LONG object = OBJID_CLIENT) {
    AccessibleReading reading;
    void* found = nullptr;
    REQUIRE(AccessibleObjectFromWindow(window, static_cast<DWORD>(object), IID_IAccessible,
                                       &found) == S_OK);
    // The call above handed over one reference. The deleter gives it back on every way out,
    // including a failed REQUIRE further down.
    const std::unique_ptr<IAccessible, void (*)(IAccessible*)> accessible(
        static_cast<IAccessible*>(found), [](IAccessible* held) { held->Release(); });
    // CHILDID_SELF addresses the object itself rather than one of its children.
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    // Takes over the string and frees it whether or not it was used; SysFreeString accepts null. A
    // failed call and a missing string both read as empty text.
    auto text = [](HRESULT result, BSTR string) {
        TString read = result == S_OK && string ? TString(reinterpret_cast<const char16_t*>(string),
                                                          SysStringLen(string))
                                                : TString();
        SysFreeString(string);
        return read;
    };
    BSTR string = nullptr;
    reading.name = text(accessible->get_accName(self, &string), string);
    string = nullptr;
    reading.description = text(accessible->get_accDescription(self, &string), string);
    string = nullptr;
    reading.value = text(accessible->get_accValue(self, &string), string);
    VARIANT role{};
    if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
        reading.role = role.lVal;
    }
    return reading;
}

// Wine 8's oleacc (measured) has no window object, keeps no annotation, names neither an edit,
// a button nor our form's client area and reads a themed edit's value as empty: there only the
// edits' roles and the events can be read.
bool underWine() {
    // Wine's ntdll exports this function and Windows' own does not. ntdll is loaded in every
    // process, so the module handle is there to ask.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The WinEvents the process raises for one window, as an out-of-context client sees them.
class WinEventLog {
public:
    explicit WinEventLog(HWND window) : m_hook(nullptr) {
        // The hook's callback gets no user pointer, so the window and the events are static and
        // only one log can be in use at a time. Both are set before the hook exists, so no event
        // of an earlier log is counted.
        s_window = window;
        s_events.clear();
        // The hook covers the whole range between the two events, so others in between are
        // recorded as well and seen() picks out the one asked for. Out-of-context events arrive
        // through this thread's message loop: nothing is recorded until the caller pumps.
        m_hook = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EventObjectLiveRegionChanged, nullptr,
                                 &record, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
        REQUIRE(m_hook);
    }
    // Windows accepts this only from the thread that set the hook.
    ~WinEventLog() { UnhookWinEvent(m_hook); }
    WinEventLog(const WinEventLog&) = delete;
    WinEventLog& operator=(const WinEventLog&) = delete;

    static bool seen(DWORD event) {
        return std::find(s_events.begin(), s_events.end(), event) != s_events.end();
    }

    static constexpr DWORD EventObjectLiveRegionChanged = 0x8019;

private:
    static void CALLBACK record(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                                DWORD, DWORD) {
        // Scroll bars and other parts of a window raise value changes too; only those of the
        // watched window's own client object are kept.
        if (window == s_window && object == OBJID_CLIENT && child == CHILDID_SELF) {
            s_events.push_back(event);
        }
    }

    HWINEVENTHOOK m_hook;
    static inline HWND s_window = nullptr;
    static inline std::vector<DWORD> s_events;
};

} // namespace

// First: the focus at start is checked before any other case moves it.
TEST_CASE("the window opens as designed, the input line focused") {
    TForm1& form = startedForm();
    const HWND window = handleOf(form);
    const UINT dpi = expectedDpi();
    // Every expected size below is scaled from this value, so a mismatch here explains the
    // failures that would follow.
    CHECK(form.Native().Dpi == dpi);
    CHECK(GetFocus() == handleOf(*form.Edit1));

    CHECK(windowText(window) == u"Quorbel");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    // WS_CAPTION consists of two bits, so the masked style is compared with the full mask; a test
    // for non-zero would pass with only a border.
    CHECK((style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)) ==
          (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    CHECK((style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) == 0);
    CHECK((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0);
    // A window class may hold a system colour index plus one in place of a brush handle.
    CHECK(GetClassLongPtrW(window, GCLP_HBRBACKGROUND) == COLOR_BTNFACE + 1);
    // The executable's MAINICON, linked into this test as into the program.
    CHECK(GetClassLongPtrW(window, GCLP_HICON) != 0);
    CHECK(GetClassLongPtrW(window, GCLP_HICONSM) != 0);

    RECT client;
    GetClientRect(window, &client);
    // MulDiv rounds to the nearest pixel: at 144 dpi the designed 443 by 185 becomes 665 by 278,
    // from 664.5 and 277.5.
    CHECK(client.right == MulDiv(443, static_cast<int>(dpi), 96));
    CHECK(client.bottom == MulDiv(185, static_cast<int>(dpi), 96));

    struct Placement {
        const TControl* control;
        RECT designed;
        const wchar_t* windowClass;
    };
    const Placement placements[] = {
        {form.Edit1, {32, 32, 32 + 257, 32 + 21}, L"Edit"},
        {form.Button1, {336, 31, 336 + 75, 31 + 23}, L"Button"},
        {form.Memo1, {32, 72, 32 + 379, 72 + 89}, L"Edit"},
    };
    // The topmost child comes first; the placements are listed in the expected z-order and the
    // walk advances along with them.
    HWND inZOrder = GetWindow(window, GW_CHILD);
    for (const Placement& placement : placements) {
        CAPTURE(placement.designed.left);
        const RECT rect = boundsInForm(form, *placement.control);
        CHECK(rect.left == MulDiv(placement.designed.left, static_cast<int>(dpi), 96));
        CHECK(rect.top == MulDiv(placement.designed.top, static_cast<int>(dpi), 96));
        // Size is scaled on its own, not as the difference of scaled edges. At 144 dpi the
        // button's top 31 becomes 47 and its height 23 becomes 35, so it ends at 82, while scaling
        // its bottom edge 54 would give 81.
        CHECK(rect.right - rect.left == MulDiv(placement.designed.right - placement.designed.left,
                                               static_cast<int>(dpi), 96));
        CHECK(rect.bottom - rect.top == MulDiv(placement.designed.bottom - placement.designed.top,
                                               static_cast<int>(dpi), 96));
        wchar_t className[32] = {};
        GetClassNameW(handleOf(*placement.control), className, 32);
        // Window class names are case-insensitive, so "EDIT" counts as "Edit".
        CHECK(lstrcmpiW(className, placement.windowClass) == 0);
        // The dialog manager's Tab follows the z-order: it is the tab order.
        CHECK(inZOrder == handleOf(*placement.control));
        inZOrder = GetWindow(inZOrder, GW_HWNDNEXT);
        CHECK((GetWindowLongPtrW(handleOf(*placement.control), GWL_STYLE) & WS_TABSTOP) != 0);

        // Tahoma at 8 points, the face Windows actually took.
        const auto font =
            reinterpret_cast<HFONT>(SendMessageW(handleOf(*placement.control), WM_GETFONT, 0, 0));
        // Null would mean that the control was never given a font and draws with the system one.
        REQUIRE(font != nullptr);
        LOGFONTW logFont{};
        GetObjectW(font, sizeof logFont, &logFont);
        // A negative height measures the characters without the line's internal leading. Eight
        // points at 96 dpi are 8 * 96 / 72, about 10.7, hence 11 pixels.
        CHECK(logFont.lfHeight == MulDiv(-11, static_cast<int>(dpi), 96));
        const HDC dc = GetDC(handleOf(*placement.control));
        // The LOGFONT only repeats the name that was asked for. The face really chosen is known
        // once the font is selected into a device context, and the previous font goes back in
        // before the context is released.
        const HGDIOBJ previous = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        SelectObject(dc, previous);
        ReleaseDC(handleOf(*placement.control), dc);
        const std::string faceName = Utf8Of(reinterpret_cast<const char16_t*>(face));
        CHECK(faceName == "Tahoma");
    }
    CHECK(windowText(handleOf(*form.Button1)) == u"Определить");

    const auto memoStyle = static_cast<DWORD>(GetWindowLongPtrW(handleOf(*form.Memo1), GWL_STYLE));
    CHECK((memoStyle & (ES_MULTILINE | ES_READONLY | WS_VSCROLL)) ==
          (ES_MULTILINE | ES_READONLY | WS_VSCROLL));
    // Without this style a multiline edit wraps long lines at its width.
    CHECK((memoStyle & ES_AUTOHSCROLL) == 0);
    CHECK((GetWindowLongPtrW(handleOf(*form.Edit1), GWL_STYLE) & (ES_AUTOHSCROLL | ES_MULTILINE)) ==
          ES_AUTOHSCROLL);
}

TEST_CASE("Enter in a filled input line clicks the button; its character never reaches the line") {
    TForm1& form = startedForm();
    struct Case {
        const char* name;
        std::vector<WORD> modifiers;
    };
    // Alt+Enter arrives as WM_SYSKEYDOWN, the others as WM_KEYDOWN, so the cases cover both
    // message paths.
    const Case cases[] = {
        {"Enter", {}},
        {"Shift+Enter", {VK_SHIFT}},
        {"Ctrl+Enter", {VK_CONTROL}},
        {"Alt+Enter", {VK_MENU}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        focus(*form.Edit1);
        form.Edit1->SetText(u"durov");
        // Kept only to compare addresses, never to be followed: the lookup it points to may be
        // gone once a new one starts.
        const TUniTh* before = uniTh.get();
        const int lines = form.Memo1->Lines().Count();
        CharacterLog log(handleOf(*form.Edit1));
        pressKey(VK_RETURN, c.modifiers);
        CHECK(uniTh.get() != before);
        REQUIRE(uniTh);
        CHECK(uniTh->req == u"durov");
        // Neither CR (Enter) nor LF (Ctrl+Enter).
        CHECK(log.characters.empty());
        // The log is written only when the lookup has ended, and the next round needs an idle form
        // to start from.
        waitForLookupEnd(form);
        // A failed fetch: one empty line, and the input line cleared.
        CHECK(form.Memo1->Lines().Count() == lines + 1);
        // The count taken beforehand is also the index of the first line added since.
        CHECK(form.Memo1->Lines()[lines].empty());
        CHECK(form.Edit1->Text().empty());
    }
}

TEST_CASE("Enter in an empty input line starts nothing and reaches the line as usual") {
    TForm1& form = startedForm();
    focus(*form.Edit1);
    form.Edit1->SetText({});
    const TUniTh* before = uniTh.get();
    const int lines = form.Memo1->Lines().Count();
    CharacterLog log(handleOf(*form.Edit1));
    pressKey(VK_RETURN);
    CHECK(uniTh.get() == before);
    CHECK(ready);
    CHECK_FALSE(form.check->Enabled());
    // The log sits in front of the control, so this shows that the character was delivered to the
    // line, not what the line did with it.
    CHECK(log.characters == u"\r");
    // Gives a lookup started by mistake the time to fail and write its line before the log is
    // counted.
    pump(100ms);
    CHECK(form.Memo1->Lines().Count() == lines);
}

TEST_CASE("the button starts a lookup, even for an empty name, however it is pressed") {
    TForm1& form = startedForm();
    struct Case {
        const char* name;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"as the mouse does",
         [&] {
             // BM_CLICK makes the button act out a mouse press and release, and returns after its
             // click has been handled.
             SendMessageW(handleOf(*form.Button1), BM_CLICK, 0, 0);
             pump(50ms);
         }},
        {"Space while focused",
         [&] {
             focus(*form.Button1);
             pressKey(VK_SPACE);
         }},
        {"Enter while focused",
         [&] {
             focus(*form.Button1);
             pressKey(VK_RETURN);
         }},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // The same empty text stops Enter in the input line; here it must still reach the request
        // as an empty name.
        form.Edit1->SetText({});
        const TUniTh* before = uniTh.get();
        const int lines = form.Memo1->Lines().Count();
        c.press();
        CHECK(uniTh.get() != before);
        REQUIRE(uniTh);
        CHECK(uniTh->req.empty());
        waitForLookupEnd(form);
        CHECK(form.Memo1->Lines().Count() == lines + 1);
    }
}

void putOnClipboard(const TString& text) {
    REQUIRE(OpenClipboard(nullptr));
    EmptyClipboard();
    // CF_UNICODETEXT ends at a null and SetClipboardData wants movable memory. The six units of
    // "before" take 14 bytes, the null included.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    REQUIRE(block != nullptr);
    auto* units = static_cast<char16_t*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = u'\0';
    GlobalUnlock(block);
    REQUIRE(SetClipboardData(CF_UNICODETEXT, block) != nullptr); // the clipboard owns it now
    CloseClipboard();
}

TEST_CASE("a pasted list goes to the window, a pasted line into the input line") {
    TForm1& form = startedForm();
    focus(*form.Edit1);
    form.Edit1->SetText({});
    const int lines = form.Memo1->Lines().Count();

    // Only one line here has any text, so this counts as a line and not as a list: it goes into
    // the input line with its spaces kept and its breaks dropped.
    putOnClipboard(u" durov \r\n\r\n\n");
    pressKey('V', {VK_CONTROL});
    CHECK(form.Edit1->Text() == u" durov ");
    CHECK(!listTh);
    form.Edit1->SetText({});

    // Every lookup fails at once here: the list stops at its first, with every line left.
    putOnClipboard(u"durov\r\nvk.com/club1\r\n[id1|x]\r\n");
    // Shift+Insert is the edit control's other paste key, so the second paste comes in by a
    // different chord than the first.
    pressKey(VK_INSERT, {VK_SHIFT});
    CHECK(form.Edit1->Text().empty());
    // All three conditions are needed for the form to be idle again: the list gone, ready set and
    // form.check off.
    REQUIRE(pumpUntilDone([&] { return !listTh && ready && !form.check->Enabled(); }));
    // The interrupted list leaves one line in total, not one for each entry. The final line break
    // in the pasted text adds no fourth entry to its count of 3.
    CHECK(form.Memo1->Lines().Count() == lines + 1);
    CHECK(form.Memo1->Lines()[lines] == u"Список прерван: VK не ответил. Не определено строк: 3");
    CHECK(windowText(handleOf(form)) == u"Quorbel");
}

TString clipboardText() {
    TString text;
    REQUIRE(OpenClipboard(nullptr));
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const char16_t*>(GlobalLock(data))) {
            // Copied while the block is locked; the block belongs to the clipboard and is not
            // freed here. With no text on the clipboard the result stays empty.
            text = units;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

TEST_CASE("the system menu copies the log's lookups as a table") {
    TForm1& form = startedForm();
    const HWND window = handleOf(form);
    // FALSE returns the window's own menu with the items added to it; TRUE would reset it to the
    // system's default.
    const HMENU menu = GetSystemMenu(window, FALSE);
    REQUIRE(menu != nullptr);
    UINT id = 0;
    int copyAt = -1;
    int keyAt = -1;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        if (std::wstring(caption) == L"Копировать таблицу") {
            id = GetMenuItemID(menu, i);
            copyAt = i;
        } else if (std::wstring(caption) == L"Ключ доступа VK…") {
            keyAt = i;
        }
    }
    // Zero doubles as "not found".
    REQUIRE(id != 0);
    // Also fails when the key's item is missing: keyAt is then still -1 and copyAt at least 0.
    CHECK(copyAt < keyAt); // the key's item stays the last
    // A marker, so that a command that copies nothing cannot pass on text left from before.
    putOnClipboard(u"before");
    SendMessageW(window, WM_SYSCOMMAND, id, 0);
    // Every lookup here failed to load, and a failed lookup leaves no row.
    CHECK(clipboardText() == u"Запрос\tТип\tid\r\n");
}

// Hostile answers, read as a lookup reads them, through the real EDIT control: each adds exactly
// its lines as the control itself counts them (EM_GETLINECOUNT), and the table its row. The lines
// are short enough that none wraps.
TEST_CASE("an answer writes no line or row of its own in the EDIT control") {
    TForm1& form = startedForm();
    struct Case {
        const char* name;
        TString given;
        std::string body;
        std::vector<TString> lines;
        TString row; // empty for none
    };
    // In the raw strings the escapes belong to the JSON and are decoded when the body is read;
    // those in the given text are the compiler's. Each break or marker turns into one space, so
    // "h\r\n4" shows as "h  4". A type with marks appended is not recognised as "user" and leaves
    // only the request line. An id starting with "=" gets an apostrophe in the table but not in
    // the log.
    const Case cases[] = {
        {"frame markers and breaks in an id",
         u"h1",
         R"({"response":{"object_id":"1\ufdd0\r\n666","type":"user"}})",
         {u""},
         u""},
        {"frame markers and breaks in a message",
         u"h2",
         R"({"error":{"error_code":100,"error_msg":"m\ufdd0a\rb\nc\u2028d\u0085e\ufdd1"}})",
         {u"Запрос - \"h2\"", u"Ошибка API 100: m a b c d e "},
         u"h2\t\tОшибка API 100: m a b c d e "},
        {"a mark and an override in a type",
         u"h3",
         R"({"response":{"object_id":1,"type":"user\u200f\u202e"}})",
         {u"Запрос - \"h3\""},
         u"h3\t\t"},
        {"breaks in the text as given",
         u"h\r\n4\uFDD0\u2029\v",
         R"({"response":{"object_id":"=1+1","type":"user"}})",
         {u"Запрос - \"h  4   \"", u"Тип: пользователь | id: =1+1"},
         u"h  4   \tпользователь\t'=1+1"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // An empty edit control already reports one line, so without text in the log the
        // difference below could be one short.
        form.Memo1->Lines().Add(u"before");
        const HWND memo = handleOf(*form.Memo1);
        const auto drawnBefore = SendMessageW(memo, EM_GETLINECOUNT, 0, 0);
        const int countBefore = form.Memo1->Lines().Count();
        TLookupResult result;
        result.Given = c.given;
        try {
            TXMLDocument document;
            // Fills result as it reads, so what was read before an exception stays in it and is
            // logged below.
            ReadBody(c.body, document, result);
        } catch (const EContentError&) {
            // The lookup stands where the reading stopped, as one in the program does.
        }
        for (const TString& line : LogLinesOf(result)) {
            form.Memo1->Lines().Add(line);
        }
        // Counts the lines as the control draws them, while the next check counts them through
        // Lines(). A stray break that only the control honours would show up here alone.
        CHECK(SendMessageW(memo, EM_GETLINECOUNT, 0, 0) - drawnBefore ==
              static_cast<LRESULT>(c.lines.size()));
        // A wrong count ends the case here, before the loop indexes lines that may not exist.
        REQUIRE(form.Memo1->Lines().Count() == countBefore + static_cast<int>(c.lines.size()));
        for (std::size_t at = 0; at < c.lines.size(); ++at) {
            CHECK(form.Memo1->Lines()[countBefore + static_cast<int>(at)] == c.lines[at]);
        }
        CHECK(ResultTable({result}) ==
              u"Запрос\tТип\tid\r\n" + (c.row.empty() ? TString() : c.row + u"\r\n"));
    }
}

TEST_CASE("Tab moves the focus through the controls in tab order, Shift+Tab back") {
    TForm1& form = startedForm();
    focus(*form.Edit1);
    // Starting from the input line, the third Tab wraps round to it; Shift+Tab from there wraps
    // the other way, to the log.
    const TControl* expected[] = {form.Button1, form.Memo1, form.Edit1};
    for (const TControl* next : expected) {
        pressKey(VK_TAB);
        CHECK(GetFocus() == handleOf(*next));
    }
    pressKey(VK_TAB, {VK_SHIFT});
    CHECK(GetFocus() == handleOf(*form.Memo1));
}

TEST_CASE("the log can be selected but not edited") {
    TForm1& form = startedForm();
    // Gives the keys below something to delete, so unchanged text proves something.
    form.Memo1->Lines().Add(u"Запрос - \"durov\"");
    const TString before = form.Memo1->Native().WindowText();
    CHECK(form.Memo1->ReadOnly());
    focus(*form.Memo1);

    typeText(u"xя");
    pressKey(VK_BACK);
    pressKey(VK_DELETE);
    pressKey(VK_RETURN);
    REQUIRE(OpenClipboard(handleOf(form)));
    EmptyClipboard();
    const std::u16string pasted = u"pasted";
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(char16_t));
    std::char_traits<char16_t>::copy(static_cast<char16_t*>(GlobalLock(memory)), pasted.c_str(),
                                     pasted.size() + 1);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    pressKey('V', {VK_CONTROL});
    // One comparison of the whole text covers typing, both delete keys, Enter and the paste.
    CHECK(form.Memo1->Native().WindowText() == before);

    pressKey('A', {VK_CONTROL});
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(handleOf(*form.Memo1), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    CHECK(start == 0);
    // Positions in the control count both units of each line break, as the window text does, so
    // the two lengths are comparable.
    CHECK(end == before.size());
}

TEST_CASE("a line added to the log goes at its end, wrapped, with the caret and the view on it") {
    TForm1& form = startedForm();
    TMemoLines& lines = form.Memo1->Lines();
    const HWND memo = handleOf(*form.Memo1);
    const int count = lines.Count();

    lines.Add(u"first");
    lines.Add({});
    // A screen name has no spaces: the line breaks anywhere.
    const TString longLine(300, u'w');
    lines.Add(longLine);
    // Lines() counts lines as they were added: the 300 letters are one line however often they
    // wrap, and the empty line counts too.
    CHECK(lines.Count() == count + 3);
    CHECK(lines[count] == u"first");
    CHECK(lines[count + 1].empty());
    CHECK(lines[count + 2] == longLine);
    const TString text = form.Memo1->Native().WindowText();
    // The last line has no break after it; breaks stand only between lines.
    CHECK(text.ends_with(u"first\r\n\r\n" + longLine));
    const auto shownLines = SendMessageW(memo, EM_GETLINECOUNT, 0, 0);
    // The control counts drawn lines, so this can exceed the number added only if something
    // wrapped.
    CHECK(shownLines > count + 3);

    // More lines than the log's height can show, so it has to scroll.
    for (int i = 0; i < 30; ++i) {
        lines.Add(u"line " + TextOfAscii(std::to_string(i)));
    }
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // A caret is an empty selection, so its start and end are equal; here both are at the end of
    // the text.
    CHECK(start == static_cast<DWORD>(GetWindowTextLengthW(memo)));
    CHECK(end == start);
    CHECK(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0) > 0);
    CHECK(lines[lines.Count() - 1] == u"line 29");
}

TEST_CASE(
    "a screen reader finds the window and its controls by name, and hears of a lookup's lines") {
    TForm1& form = startedForm();
    // MSAA needs COM on this thread. Declared ahead of the readings, so it outlives the references
    // they hold.
    const TComApartment apartment;

    const bool wine = underWine();
    // The window as a window, with its caption; its client area carries the same name.
    if (!wine) {
        const AccessibleReading window = readAccessible(handleOf(form), OBJID_WINDOW);
        CHECK(window.role == ROLE_SYSTEM_WINDOW);
        CHECK(window.name == u"Quorbel");
        CHECK(readAccessible(handleOf(form)).name == u"Quorbel");
    }

    struct Row {
        const TControl* control;
        LONG role;
        const char16_t* name;
        bool described;
    };
    const Row rows[] = {
        {form.Edit1, ROLE_SYSTEM_TEXT, u"Короткое имя VK", true},
        {form.Button1, ROLE_SYSTEM_PUSHBUTTON, u"Определить", false},
        {form.Memo1, ROLE_SYSTEM_TEXT, u"Результаты", true},
    };
    for (const Row& row : rows) {
        CAPTURE(row.control->Name());
        const AccessibleReading reading = readAccessible(handleOf(*row.control));
        if (!wine || row.role == ROLE_SYSTEM_TEXT) {
            CHECK(reading.role == row.role);
        }
        if (!wine) {
            CHECK(reading.name == row.name);
            // Only whether there is a description is compared, not its wording.
            CHECK(!reading.description.empty() == row.described);
        }
    }

    // A lookup's lines: the log's value changes and, as a live region, it is read out.
    const int lines = form.Memo1->Lines().Count();
    // Set up just before the lookup, so that only events raised from here on count.
    const WinEventLog events(handleOf(*form.Memo1));
    form.Edit1->SetText(u"durov");
    form.Button1->Click();
    waitForLookupEnd(form);
    REQUIRE(form.Memo1->Lines().Count() > lines);
    // The events come through the message loop and may trail the end of the lookup, so they are
    // waited for rather than checked at once.
    CHECK(pumpUntilDone([] {
        return WinEventLog::seen(EVENT_OBJECT_VALUECHANGE) &&
               WinEventLog::seen(WinEventLog::EventObjectLiveRegionChanged);
    }));
    if (!wine) {
        CHECK(readAccessible(handleOf(*form.Memo1)).value == form.Memo1->Native().WindowText());
    }
}

TEST_CASE("a change of dpi rescales the window, its controls and its font") {
    TForm1& form = startedForm();
    const HWND window = handleOf(form);
    const UINT dpi = form.Native().Dpi;
    // One and a half times: the window must still fit the test's screen.
    for (const UINT changed : {dpi * 3 / 2, dpi}) {
        CAPTURE(changed);
        // Deliberately not the size that fits: the client area must follow from the dpi, not from
        // this 490 by 380 rectangle.
        RECT suggested{10, 20, 500, 400};
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(changed, changed),
                     reinterpret_cast<LPARAM>(&suggested));
        RECT client;
        GetClientRect(window, &client);
        CHECK(client.right == MulDiv(443, static_cast<int>(changed), 96));
        CHECK(client.bottom == MulDiv(185, static_cast<int>(changed), 96));
        const RECT edit = boundsInForm(form, *form.Edit1);
        // At 144 dpi the left edge 32 becomes 48 and the width 257 becomes 386, rounded from
        // 385.5.
        CHECK(edit.left == MulDiv(32, static_cast<int>(changed), 96));
        CHECK(edit.right - edit.left == MulDiv(257, static_cast<int>(changed), 96));
        LOGFONTW logFont{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(handleOf(*form.Memo1), WM_GETFONT, 0, 0)),
                   sizeof logFont, &logFont);
        CHECK(logFont.lfHeight == MulDiv(-11, static_cast<int>(changed), 96));
    }
}

TEST_CASE("the executable carries its version block") {
    wchar_t self[MAX_PATH] = {};
    REQUIRE(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    REQUIRE(size > 0);
    // The pointers that VerQueryValueW returns lead into this buffer, so it must outlive them and
    // they are never freed.
    std::vector<unsigned char> block(size);
    REQUIRE(GetFileVersionInfoW(self, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first, so the parts read right to left: (1, 1) and (5, 1) make
    // 1.1.1.5.
    CHECK(fixed->dwFileVersionMS == MAKELONG(1, 1));
    CHECK(fixed->dwFileVersionLS == MAKELONG(5, 1));
    CHECK(fixed->dwProductVersionMS == MAKELONG(0, 1));
    CHECK(fixed->dwProductVersionLS == 0);
    struct Text {
        const wchar_t* name;
        std::u16string expected;
    };
    // The strings are stored apart from the numbers above and could differ from them, so both are
    // checked.
    const Text texts[] = {
        {L"ProductName", u"Quorbel"},
        {L"FileVersion", u"1.1.1.5"},
        {L"ProductVersion", u"1.0.0.0"},
    };
    for (const Text& text : texts) {
        CAPTURE(Utf8Of(reinterpret_cast<const char16_t*>(text.name)));
        // The table is named by language and code page in hex: 0000 is language-neutral and 04B0
        // is 1200, UTF-16.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\000004B0\\") + text.name;
        wchar_t* value = nullptr;
        REQUIRE(
            VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length));
        CHECK(std::u16string(reinterpret_cast<const char16_t*>(value)) == text.expected);
    }
}
