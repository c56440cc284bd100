// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Controls.h"

#include <functional>
#include <optional>

// A top-level window read from a form description. The form owns its components; its native
// window is deleted after them. The members marked "system" are implemented once per system.
class TForm : public TControl {
public:
    ~TForm() override;

    // The class name its description must name, such as TForm1.
    virtual TString ClassName() const = 0;

    // The handler of that name, bound to this form: a TNotifyEvent or a TKeyEvent.
    virtual std::optional<TPropertyValue> MethodAddress(const TString& name) = 0;

    // Reads the description: creates its components, assigns properties in the order written
    // and binds handlers by name; then places the controls in tab order and sizes the window.
    // Throws EFormReadError naming the form and the line.
    void ReadDescription();

    // Runs OnCreate.
    void DoCreate();

    // Adds an item to the window's own menu: on Windows its system menu (Alt+Space); on Linux
    // the context menu of the window outside its controls, and that of each of its memos.
    void AddWindowCommand(const TString& caption, std::function<void()> onChoose); // system

    void Show();             // system
    void Close();            // system
    TString Caption() const; // system
    void SetCaption(const TString& caption) { SetNativeCaption(caption); }

    // The window as designed: client area in pixels at 96 dpi, fixed border or not, font.
    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    bool FixedSize() const { return FFixedSize; }
    const TString& FontName() const { return FFontName; }
    int FontHeight() const { return FFontHeight; } // negative: the character height in pixels

    // "Caption", "ClientWidth", "ClientHeight", "BorderStyle" (bsSingle, bsSizeable),
    // "Color" (clBtnFace), "Font.Name", "Font.Height" (negative: pixels), "KeyPreview" (False),
    // "PixelsPerInch" (96), "OnCreate", "OnKeyDown".
    void SetPublishedProperty(const TString& name, const TPropertyValue& value) override;

protected:
    explicit TForm(TComponent* AOwner); // system

    // The text of the description and the file name it came from.
    virtual TStringView Description() const = 0;
    virtual TString DescriptionName() const = 0;

    // After reading: the form binds its fields to the components read. Throws Exception when
    // one is missing.
    virtual void Loaded();

    // The component of that name and kind; throws EFormReadError otherwise.
    template <class T> T* FindComponentAs(const TString& name) const {
        T* found = dynamic_cast<T*>(FindComponent(name));
        if (!found) {
            MissingComponent(name);
        }
        return found;
    }

private:
    [[noreturn]] void MissingComponent(const TString& name) const;
    void PlaceControlsInTabOrder();

    // The system's side of the properties, each applied as it is read.
    void SetNativeCaption(const TString& caption); // system
    void UseButtonFaceColor();                     // system
    void ApplyFont();                              // system
    // After reading: the controls are placed, the window takes its designed client size, and
    // the control first in tab order gets the keyboard focus.
    void FinishNativeWindow(TControl* firstInTabOrder); // system

    int FClientWidth = 0;
    int FClientHeight = 0;
    bool FFixedSize = false;
    TString FFontName;
    int FFontHeight = 0;
    TNotifyEvent FOnCreate;
};
