// SPDX-License-Identifier: MIT

#include "platform/widgets/Controls.h"

#include "platform/widgets/KeyDispatch.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QValidator>

#include <algorithm>
#include <limits>

namespace {

class TButtonWidget : public TKeyDownWidget<QPushButton> {
public:
    using TKeyDownWidget::TKeyDownWidget;

protected:
    // A focused button is pressed by Enter as well as by the space bar.
    void HandleKey(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A single-line edit keeps of an inserted text only what comes before its first line break, as
// the class library's does. The text never holds a line break, so the first one in it belongs to
// what was just inserted, and the cursor stands at that insertion's end.
class TSingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override {
        const auto lineBreak =
            std::find_if(input.cbegin(), input.cend(),
                         [](QChar character) { return character == u'\n' || character == u'\r'; }) -
            input.cbegin();
        if (lineBreak < input.size()) {
            if (position > lineBreak) {
                input.remove(lineBreak, position - lineBreak);
            } else {
                input.truncate(lineBreak);
            }
            position = static_cast<int>(lineBreak);
        }
        return Acceptable;
    }
};

} // namespace

TControl::~TControl() {
    delete FWidget.data();
}

void TControl::AdoptWidget(QWidget* widget) {
    FWidget = widget;
    FWidget->setObjectName(Name());
}

void TControl::PlaceInParent() {
    FWidget->setParent(FParentControl ? FParentControl->Widget() : nullptr);
    FWidget->setObjectName(Name());
    FWidget->setGeometry(FBounds);
}

void TControl::SetPublishedProperty(const QString& name, const TPropertyValue& value) {
    if (name == u"Left") {
        FBounds.moveLeft(static_cast<int>(IntegerPropertyIn(name, value, -32768, 32767)));
    } else if (name == u"Top") {
        FBounds.moveTop(static_cast<int>(IntegerPropertyIn(name, value, -32768, 32767)));
    } else if (name == u"Width") {
        FBounds.setWidth(static_cast<int>(IntegerPropertyIn(name, value, -32768, 32767)));
    } else if (name == u"Height") {
        FBounds.setHeight(static_cast<int>(IntegerPropertyIn(name, value, -32768, 32767)));
    } else if (name == u"TabOrder") {
        FTabOrder = static_cast<int>(IntegerPropertyIn(name, value, -32768, 32767));
        return;
    } else {
        TComponent::SetPublishedProperty(name, value);
    }
    FWidget->setGeometry(FBounds);
}

bool TControl::SetKeyDownProperty(const QString& name, const TPropertyValue& value) {
    if (name != u"OnKeyDown") {
        return false;
    }
    FOnKeyDown = PropertyValueAs<TKeyEvent>(name, value);
    return true;
}

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner) {
    FEdit = new TKeyDownWidget<QLineEdit>(*this, OnKeyDownHandler());
    FEdit->setMaxLength(std::numeric_limits<int>::max()); // no limit unless one is set
    FEdit->setValidator(new TSingleLineValidator(FEdit));
    AdoptWidget(FEdit);
}

QString TEdit::Text() const {
    return FEdit->text();
}

void TEdit::SetText(const QString& text) {
    FEdit->setText(text);
}

void TEdit::SetPublishedProperty(const QString& name, const TPropertyValue& value) {
    if (name == u"Text") {
        SetText(PropertyValueAs<QString>(name, value));
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
    FButton = new TButtonWidget(*this, OnKeyDownHandler());
    FButton->setAutoDefault(false);
    QObject::connect(FButton, &QPushButton::clicked, FButton,
                     [this] { RunGuarded([this] { Click(); }); });
    AdoptWidget(FButton);
}

void TButton::Click() {
    if (FOnClick) {
        FOnClick(this);
    }
}

QString TButton::Caption() const {
    return FButton->text();
}

void TButton::SetPublishedProperty(const QString& name, const TPropertyValue& value) {
    if (name == u"Caption") {
        FButton->setText(PropertyValueAs<QString>(name, value));
    } else if (name == u"OnClick") {
        FOnClick = PropertyValueAs<TNotifyEvent>(name, value);
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}

void TMemoLines::Add(const QString& line) {
    QTextCursor cursor(FEditor.document());
    cursor.movePosition(QTextCursor::End);
    if (Count() > 0) {
        cursor.insertBlock();
    }
    cursor.insertText(line);
    FAdded = true;
    // As the class library's memo does, the caret goes to the new line and the view follows it,
    // wherever the log had been scrolled to.
    FEditor.setTextCursor(cursor);
    FEditor.ensureCursorVisible();
}

int TMemoLines::Count() const {
    return FAdded || !FEditor.document()->isEmpty() ? FEditor.document()->blockCount() : 0;
}

QString TMemoLines::operator[](int index) const {
    return FEditor.document()->findBlockByNumber(index).text();
}

TMemo::TMemo(TComponent* AOwner)
    : TControl(AOwner), FEditor(new TKeyDownWidget<QPlainTextEdit>(*this, OnKeyDownHandler())),
      FLines(*FEditor) {
    // Long words break anywhere, as in the class library's memo: a screen name has no spaces.
    FEditor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdoptWidget(FEditor);
}

bool TMemo::ReadOnly() const {
    return FEditor->isReadOnly();
}

void TMemo::SetPublishedProperty(const QString& name, const TPropertyValue& value) {
    if (name == u"ReadOnly") {
        FEditor->setReadOnly(PropertyValueAs<bool>(name, value));
        // Read-only text can still be selected and copied from the keyboard, as with the mouse.
        FEditor->setTextInteractionFlags(FEditor->isReadOnly() ? Qt::TextSelectableByMouse |
                                                                     Qt::TextSelectableByKeyboard
                                                               : Qt::TextEditorInteraction);
    } else if (name == u"ScrollBars") {
        const QString& style = PropertyValueAs<TIdentifier>(name, value).Name;
        if (style == u"ssVertical") {
            FEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else if (style == u"ssNone") {
            FEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        } else {
            ThrowWrongValue(name);
        }
    } else if (name == u"WordWrap") {
        FEditor->setLineWrapMode(PropertyValueAs<bool>(name, value) ? QPlainTextEdit::WidgetWidth
                                                                    : QPlainTextEdit::NoWrap);
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}
