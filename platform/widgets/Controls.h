// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"

#include <functional>
#include <memory>
#include <vector>

// Where a control lies in its parent's client area, in pixels as designed at 96 dpi.
struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    bool operator==(const TBounds&) const = default;
};

// The system's window behind a control (a Qt widget, a Win32 child window). Each system defines
// it in its own folder; shared code only passes it on.
struct TNativeControl;

// A component shown as a window of the system. The published properties are read here, the
// same on every system; the members marked "system" are implemented once per system. The
// component deletes its native window; a control's parent only places it inside the window,
// which destroys its components before its own native window.
class TControl : public TComponent {
public:
    ~TControl() override; // system: deletes the native window

    int TabOrder() const { return FTabOrder; }
    const TBounds& Bounds() const { return FBounds; }
    TControl* Parent() const { return FParentControl; }

    // What a screen reader calls the control, and what more it says of it when asked; empty
    // unless the description gives them, and an empty name leaves the system's own (a button's
    // caption).
    const TString& AccessibleName() const { return FAccessibleName; }
    const TString& AccessibleDescription() const { return FAccessibleDescription; }

    // The control whose window holds this one's. The window moves there when PlaceInParent
    // is called, which the form does in tab order.
    void SetParent(TControl* parent) { FParentControl = parent; }
    void PlaceInParent(); // system

    // "Left", "Top", "Width", "Height" (pixels at 96 dpi), "TabOrder", "AccessibleName",
    // "AccessibleDescription".
    void SetPublishedProperty(const TString& name, const TPropertyValue& value) override;

    TNativeControl& Native() const { return *FNative; }

protected:
    // Defined with the destructor, where the system's TNativeControl is complete. AdoptNative
    // takes the native window over; called once, from the derived constructor.
    explicit TControl(TComponent* AOwner);                    // system
    void AdoptNative(std::unique_ptr<TNativeControl> native); // system

    const TKeyEvent& OnKeyDownHandler() const { return FOnKeyDown; }
    bool SetKeyDownProperty(const TString& name, const TPropertyValue& value);

private:
    void ApplyBounds();        // system
    void ApplyAccessibility(); // system: hands the name and description to the native window

    std::unique_ptr<TNativeControl> FNative;
    TControl* FParentControl = nullptr;
    TBounds FBounds;
    int FTabOrder = -1;
    TString FAccessibleName;
    TString FAccessibleDescription;
    TKeyEvent FOnKeyDown;
};

// A single-line text input.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* AOwner); // system

    TString Text() const;              // system
    void SetText(const TString& text); // system

    // "Text", "OnKeyDown", and those of TControl.
    void SetPublishedProperty(const TString& name, const TPropertyValue& value) override;

    // Sees a text about to be pasted into the edit, however the user pastes it (the keys, the
    // context menu, on Linux the middle button); true when it took the text, which the edit then
    // leaves out.
    using TPasteEvent = std::function<bool(TObject* Sender, const TString& text)>;
    void SetOnPaste(TPasteEvent onPaste) { FOnPaste = std::move(onPaste); }

private:
    TPasteEvent FOnPaste;
};

// A push button.
class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner); // system

    // Runs OnClick, as a click with the mouse does.
    void Click();

    TString Caption() const;                 // system
    void SetCaption(const TString& caption); // system

    // "Caption", "OnClick", "OnKeyDown", and those of TControl.
    void SetPublishedProperty(const TString& name, const TPropertyValue& value) override;

private:
    TNotifyEvent FOnClick;
};

class TMemo;

// The lines of a memo.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : FMemo(memo) {}

    // Appends one line at the end, even an empty one, and brings it into view; the caret goes
    // to the new line.
    void Add(const TString& line); // system
    // Appends the lines as Add would each, in one change of the editor: a list's lines come by
    // the hundred, and Wine's edit control takes several milliseconds over each change.
    void AddLines(const std::vector<TString>& lines); // system
    int Count() const;                                // system
    TString operator[](int index) const;              // system
    // All the lines at once, each but the last followed by a line break (LF, or CR LF).
    TString Text() const; // system

private:
    TMemo& FMemo;
    // An empty editor holds one empty line: whether that is no line or one empty line.
    bool FAdded = false;
};

enum class TScrollStyle { ssNone, ssVertical };

// Multi-line text; the program uses it read-only, as a log. Long lines wrap, breaking anywhere
// when a word is longer than the line, as a screen name may be.
class TMemo : public TControl {
public:
    explicit TMemo(TComponent* AOwner); // system

    TMemoLines& Lines() { return FLines; }
    bool ReadOnly() const;                       // system
    void SetReadOnly(bool readOnly);             // system: read-only text stays selectable
    void SetScrollBars(TScrollStyle scrollBars); // system
    void SetWordWrap(bool wordWrap);             // system

    // "ReadOnly", "ScrollBars" (ssNone, ssVertical), "WordWrap" (default True), "OnKeyDown",
    // and those of TControl.
    void SetPublishedProperty(const TString& name, const TPropertyValue& value) override;

private:
    TMemoLines FLines;
};
