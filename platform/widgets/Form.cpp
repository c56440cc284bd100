// SPDX-License-Identifier: MIT

#include "platform/widgets/Form.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/FormReader.h"

#include <algorithm>
#include <limits>
#include <vector>

TForm::~TForm() {
    // The components' handlers reach back into the form: they go first.
    DestroyComponents();
}

void TForm::ReadDescription() {
    ReadFormDescription(*this, Description(), DescriptionName());
    Loaded();
    PlaceControlsInTabOrder();
}

void TForm::Loaded() {}

void TForm::DoCreate() {
    if (FOnCreate) {
        FOnCreate(this);
    }
}

void TForm::MissingComponent(const TString& name) const {
    throw EFormReadError(DescriptionName() + u": the form has no component " + name +
                         u" of the kind it needs");
}

void TForm::PlaceControlsInTabOrder() {
    // Both systems chain the keyboard focus in the order controls join their window (Qt's
    // setTabOrder cannot be trusted to move a widget ahead of one that joined before it), so
    // they join it in tab order.
    std::vector<TControl*> controls;
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* control = dynamic_cast<TControl*>(Components(i))) {
            controls.push_back(control);
        }
    }
    auto tabPosition = [](const TControl* control) {
        return control->TabOrder() >= 0 ? control->TabOrder() : std::numeric_limits<int>::max();
    };
    std::stable_sort(controls.begin(), controls.end(), [&](const TControl* a, const TControl* b) {
        return tabPosition(a) < tabPosition(b);
    });
    for (TControl* control : controls) {
        control->PlaceInParent();
    }
    FinishNativeWindow(controls.empty() ? nullptr : controls.front());
}

void TForm::SetPublishedProperty(const TString& name, const TPropertyValue& value) {
    if (name == u"Caption") {
        SetNativeCaption(PropertyValueAs<TString>(name, value));
    } else if (name == u"ClientWidth" || name == u"ClientHeight") {
        const auto pixels = static_cast<int>(IntegerPropertyIn(name, value, 1, 10000));
        (name == u"ClientWidth" ? FClientWidth : FClientHeight) = pixels;
    } else if (name == u"BorderStyle") {
        const TString& style = PropertyValueAs<TIdentifier>(name, value).Name;
        if (style != u"bsSingle" && style != u"bsSizeable") {
            ThrowWrongValue(name);
        }
        FFixedSize = style == u"bsSingle";
    } else if (name == u"Color") {
        if (PropertyValueAs<TIdentifier>(name, value).Name != u"clBtnFace") {
            ThrowWrongValue(name);
        }
        UseButtonFaceColor();
    } else if (name == u"Font.Name") {
        FFontName = PropertyValueAs<TString>(name, value);
        ApplyFont();
    } else if (name == u"Font.Height") {
        FFontHeight = static_cast<int>(IntegerPropertyIn(name, value, -200, -1));
        ApplyFont();
    } else if (name == u"KeyPreview") {
        // Keys handled by a control never reach the form; previewing them is not supported.
        if (PropertyValueAs<bool>(name, value)) {
            ThrowWrongValue(name);
        }
    } else if (name == u"PixelsPerInch") {
        // Positions and sizes are logical pixels at 96 dpi; the system scales the window whole.
        IntegerPropertyIn(name, value, 96, 96);
    } else if (name == u"OnCreate") {
        FOnCreate = PropertyValueAs<TNotifyEvent>(name, value);
    } else if (!SetKeyDownProperty(name, value)) {
        TComponent::SetPublishedProperty(name, value);
    }
}
