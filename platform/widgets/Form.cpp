// SPDX-License-Identifier: MIT

#include "platform/widgets/Form.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/FormReader.h"
#include "platform/widgets/KeyDispatch.h"

#include <QFont>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Windows faces a description may name. Debian's fonts-wine ships a Tahoma with the original's
// metrics, outside fontconfig's folders; without it sans-serif faces stand in, wider ones that
// leave captions sized for the original little room.
void InsertFontSubstitutes() {
    static const bool inserted = [] {
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"),
                                                              QStringLiteral("Liberation Sans"),
                                                              QStringLiteral("Noto Sans")});
        return true;
    }();
    (void)inserted;
}

} // namespace

TForm::TForm(TComponent* AOwner) : TControl(AOwner) {
    FFormWidget = new TKeyDownWidget<QWidget>(*this, OnKeyDownHandler());
    AdoptWidget(FFormWidget);
}

TForm::~TForm() {
    // The components' handlers reach back into the form: they go first.
    DestroyComponents();
}

void TForm::ReadDescription() {
    ReadFormDescription(*this, Description(), DescriptionName());
    Loaded();
    PlaceControlsInTabOrder();
    FFormWidget->setObjectName(Name());
    if (FFixedSize) {
        FFormWidget->setFixedSize(FClientWidth, FClientHeight);
    } else {
        FFormWidget->resize(FClientWidth, FClientHeight);
    }
}

void TForm::Loaded() {}

void TForm::DoCreate() {
    if (FOnCreate) {
        FOnCreate(this);
    }
}

void TForm::Show() {
    FFormWidget->show();
}

void TForm::Close() {
    FFormWidget->close();
}

QString TForm::Caption() const {
    return FFormWidget->windowTitle();
}

void TForm::MissingComponent(const QString& name) const {
    throw EFormReadError(QStringLiteral("%1: the form has no component %2 of the kind it needs")
                             .arg(DescriptionName(), name));
}

void TForm::PlaceControlsInTabOrder() {
    // QWidget::setTabOrder cannot be trusted to move a widget ahead of one that joined the
    // window before it; joining the window in tab order gives the same focus chain.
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
    if (!controls.empty()) {
        // The first control in tab order has the keyboard focus when the window opens.
        controls.front()->Widget()->setFocus(Qt::OtherFocusReason);
    }
}

void TForm::SetPublishedProperty(const QString& name, const TPropertyValue& value) {
    if (name == u"Caption") {
        FFormWidget->setWindowTitle(PropertyValueAs<QString>(name, value));
    } else if (name == u"ClientWidth" || name == u"ClientHeight") {
        const auto pixels = static_cast<int>(IntegerPropertyIn(name, value, 1, 10000));
        (name == u"ClientWidth" ? FClientWidth : FClientHeight) = pixels;
    } else if (name == u"BorderStyle") {
        const QString& style = PropertyValueAs<TIdentifier>(name, value).Name;
        if (style != u"bsSingle" && style != u"bsSizeable") {
            ThrowWrongValue(name);
        }
        FFixedSize = style == u"bsSingle";
    } else if (name == u"Color") {
        if (PropertyValueAs<TIdentifier>(name, value).Name != u"clBtnFace") {
            ThrowWrongValue(name);
        }
        QPalette palette = FFormWidget->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        FFormWidget->setPalette(palette);
    } else if (name == u"Font.Name") {
        InsertFontSubstitutes();
        QFont font = FFormWidget->font();
        font.setFamily(PropertyValueAs<QString>(name, value));
        FFormWidget->setFont(font);
    } else if (name == u"Font.Height") {
        // A negative height is the character height in pixels, as Qt's pixel size is.
        const auto height = static_cast<int>(IntegerPropertyIn(name, value, -200, -1));
        QFont font = FFormWidget->font();
        font.setPixelSize(-height);
        FFormWidget->setFont(font);
    } else if (name == u"KeyPreview") {
        // Keys handled by a control never reach the form; previewing them is not supported.
        if (PropertyValueAs<bool>(name, value)) {
            ThrowWrongValue(name);
        }
    } else if (name == u"PixelsPerInch") {
        // Positions and sizes are logical pixels at 96 dpi; Qt scales the window as a whole.
        IntegerPropertyIn(name, value, 96, 96);
    } else if (name == u"OnCreate") {
        FOnCreate = PropertyValueAs<TNotifyEvent>(name, value);
    } else if (!SetKeyDownProperty(name, value)) {
        TComponent::SetPublishedProperty(name, value);
    }
}
