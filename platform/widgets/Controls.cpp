// SPDX-License-Identifier: MIT

#include "platform/widgets/Controls.h"

// Assigns the properties of a form description to controls. Each override takes the names its own
// class knows; the edit, button and memo then offer the rest to SetKeyDownProperty and at last to
// TControl, which passes what it does not know to TComponent.
void TControl::SetPublishedProperty(const TString& name, const TPropertyValue& value) {
    // Runs only inside the branches that call it, so a text value such as that of AccessibleName
    // is never read as an integer.
    auto coordinate = [&] {
        return static_cast<int>(IntegerPropertyIn(name, value, -32768, 32767));
    };
    if (name == u"Left") {
        FBounds.Left = coordinate();
    } else if (name == u"Top") {
        FBounds.Top = coordinate();
    } else if (name == u"Width") {
        FBounds.Width = coordinate();
    } else if (name == u"Height") {
        FBounds.Height = coordinate();
    } else if (name == u"TabOrder") {
        FTabOrder = coordinate();
        // Skips ApplyBounds, since the order moves nothing: the form sorts by it once the whole
        // description is read, with negative values last.
        return;
    } else if (name == u"AccessibleName" || name == u"AccessibleDescription") {
        (name == u"AccessibleName" ? FAccessibleName : FAccessibleDescription) =
            PropertyValueAs<TString>(name, value);
        ApplyAccessibility();
        return;
    } else {
        TComponent::SetPublishedProperty(name, value);
    }
    // Applied after each single coordinate, so between Left and Top the native window briefly has
    // the new Left with the old Top.
    ApplyBounds();
}

// False means the name is not OnKeyDown and nothing was changed, which lets the caller go on to
// its base class.
bool TControl::SetKeyDownProperty(const TString& name, const TPropertyValue& value) {
    if (name != u"OnKeyDown") {
        return false;
    }
    FOnKeyDown = PropertyValueAs<TKeyEvent>(name, value);
    return true;
}

void TEdit::SetPublishedProperty(const TString& name, const TPropertyValue& value) {
    if (name == u"Text") {
        SetText(PropertyValueAs<TString>(name, value));
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}

void TButton::Click() {
    if (FOnClick) {
        FOnClick(this);
    }
}

void TButton::SetPublishedProperty(const TString& name, const TPropertyValue& value) {
    if (name == u"Caption") {
        SetCaption(PropertyValueAs<TString>(name, value));
    } else if (name == u"OnClick") {
        FOnClick = PropertyValueAs<TNotifyEvent>(name, value);
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}

void TMemo::SetPublishedProperty(const TString& name, const TPropertyValue& value) {
    if (name == u"ReadOnly") {
        SetReadOnly(PropertyValueAs<bool>(name, value));
    } else if (name == u"ScrollBars") {
        const TString& style = PropertyValueAs<TIdentifier>(name, value).Name;
        if (style == u"ssVertical") {
            SetScrollBars(TScrollStyle::ssVertical);
        } else if (style == u"ssNone") {
            SetScrollBars(TScrollStyle::ssNone);
        } else {
            ThrowWrongValue(name);
        }
    } else if (name == u"WordWrap") {
        SetWordWrap(PropertyValueAs<bool>(name, value));
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}
