// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Controls.h"

#include "platform/widgets/win32/AccessibleObjects.h"
#include "platform/widgets/win32/ControlWindow.h"

#include <commctrl.h>

namespace {

// Gives edits, buttons and memos their behaviour on top of Win32 windows. A constructor only
// describes the window, in a TNativeControl handed to AdoptNative; PlaceInParent makes it later,
// once the parent has a window. Until then text and style live in the native's fields; afterwards
// the window holds the text, while the stored style is kept current for the next time the window
// is made. The memo's lines are not stored as such but split out of its whole text on every read.
constexpr DWORD ControlStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The memo's lines as its window holds them, separated by CRLF.
std::vector<TString> SplitLines(const TString& text) {
    // Always gives at least one line: "" yields one empty line, and "a\r\n" yields "a" and "". For
    // "a\r\nb" the first break is at 1, so the next search starts at 3.
    std::vector<TString> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u"\r\n", start);
        // On the last line end is npos; the count is then larger than what is left, and substr
        // stops at the end of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == TString::npos) {
            return lines;
        }
        start = end + 2;
    }
}

// Changes the stored style only; a window that already exists has to be told or made again by the
// caller.
void SetStyleBit(TNativeControl& native, DWORD bit, bool set) {
    native.Style = set ? native.Style | bit : native.Style & ~bit;
}

} // namespace

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() = default;

void TControl::AdoptNative(std::unique_ptr<TNativeControl> native) {
    FNative = std::move(native);
}

void TControl::PlaceInParent() {
    // A form may not have its window yet, so it is asked to make one first. If the parent still
    // has none, this control stays windowless and keeps its state in the native.
    if (FParentControl) {
        FParentControl->Native().MakeWindow();
    }
    if (FParentControl && FParentControl->Native().Handle) {
        FNative->CreateChildWindow(FParentControl->Native().Handle);
    }
}

void TControl::ApplyBounds() {
    PlaceNativeWindow(*this);
}

void TControl::ApplyAccessibility() {
    FNative->AccessibleName = FAccessibleName;
    FNative->AccessibleDescription = FAccessibleDescription;
    // Not asked for by a client, this reaches the window only if it was annotated before;
    // otherwise the stored texts wait for the first WM_GETOBJECT.
    FNative->Annotate();
}

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner) {
    auto native = std::make_unique<TNativeControl>(*this, WC_EDITW, ControlStyle | ES_AUTOHSCROLL,
                                                   WS_EX_CLIENTEDGE, OnKeyDownHandler());
    // A pointer to the field, not a copy, so a handler assigned later is seen too.
    native->OnPaste = &FOnPaste;
    AdoptNative(std::move(native));
}

TString TEdit::Text() const {
    return Native().WindowText();
}

void TEdit::SetText(const TString& text) {
    Native().SetWindowText(text);
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
    auto native = std::make_unique<TNativeControl>(*this, WC_BUTTONW, ControlStyle | BS_PUSHBUTTON,
                                                   0, OnKeyDownHandler());
    native->Clicked = [this] { Click(); };
    AdoptNative(std::move(native));
}

TString TButton::Caption() const {
    return Native().WindowText();
}

void TButton::SetCaption(const TString& caption) {
    Native().SetWindowText(caption);
}

void TMemoLines::Add(const TString& line) {
    AddLines({line});
}

void TMemoLines::AddLines(const std::vector<TString>& lines) {
    if (lines.empty()) {
        return;
    }
    TNativeControl& native = FMemo.Native();
    TString added = Count() > 0 ? u"\r\n" : u"";
    for (std::size_t at = 0; at < lines.size(); ++at) {
        added += (at == 0 ? u"" : u"\r\n") + lines[at];
    }
    FAdded = true;
    if (!native.Handle) {
        native.Text += added;
        return;
    }
    // As the class library's memo does, the caret goes to the new line and the view follows it,
    // wherever the log had been scrolled to. EM_REPLACESEL is not refused by ES_READONLY, which
    // stops only the user.
    const int end = GetWindowTextLengthW(native.Handle);
    SendMessageW(native.Handle, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    SendMessageW(native.Handle, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(WideOf(added)));
    SendMessageW(native.Handle, EM_SCROLLCARET, 0, 0);
    AnnounceAppendedText(native.Handle);
}

int TMemoLines::Count() const {
    const TString text = FMemo.Native().WindowText();
    if (text.empty()) {
        return FAdded ? 1 : 0;
    }
    return static_cast<int>(SplitLines(text).size());
}

TString TMemoLines::Text() const {
    return FMemo.Native().WindowText();
}

TString TMemoLines::operator[](int index) const {
    const std::vector<TString> lines = SplitLines(FMemo.Native().WindowText());
    // An index out of range gives an empty string; the sign is checked before the cast, which
    // would turn -1 into a huge value.
    return index >= 0 && static_cast<std::size_t>(index) < lines.size() ? lines[index] : TString();
}

// Wrapped lines: no ES_AUTOHSCROLL. ES_AUTOVSCROLL keeps typed text in view, as in an edit.
// The lines the program adds are read out wherever the focus is: the memo is a live region.
TMemo::TMemo(TComponent* AOwner) : TControl(AOwner), FLines(*this) {
    auto native = std::make_unique<TNativeControl>(*this, WC_EDITW,
                                                   ControlStyle | ES_MULTILINE | ES_AUTOVSCROLL,
                                                   WS_EX_CLIENTEDGE, OnKeyDownHandler());
    native->LiveRegion = true;
    AdoptNative(std::move(native));
}

bool TMemo::ReadOnly() const {
    const TNativeControl& native = Native();
    const auto style = native.Handle
                           ? static_cast<DWORD>(GetWindowLongPtrW(native.Handle, GWL_STYLE))
                           : native.Style;
    return (style & ES_READONLY) != 0;
}

void TMemo::SetReadOnly(bool readOnly) {
    TNativeControl& native = Native();
    // Stored as well as sent, so that a window made later or made again starts out with the same
    // setting.
    SetStyleBit(native, ES_READONLY, readOnly);
    if (native.Handle) {
        SendMessageW(native.Handle, EM_SETREADONLY, readOnly, 0);
    }
}

void TMemo::SetScrollBars(TScrollStyle scrollBars) {
    TNativeControl& native = Native();
    const DWORD before = native.Style;
    SetStyleBit(native, WS_VSCROLL, scrollBars == TScrollStyle::ssVertical);
    // Making the window again keeps the text but loses the selection and undo history, so it is
    // done only on a real change.
    if (native.Style != before) {
        native.RecreateChildWindow();
    }
}

void TMemo::SetWordWrap(bool wordWrap) {
    TNativeControl& native = Native();
    const DWORD before = native.Style;
    SetStyleBit(native, ES_AUTOHSCROLL, !wordWrap);
    if (native.Style != before) {
        native.RecreateChildWindow();
    }
}
