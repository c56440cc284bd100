#include "platform/widgets/Controls.h"

#include "platform/widgets/KeyDispatch.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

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
    FEditor.appendPlainText(line);
}

int TMemoLines::Count() const {
    return FEditor.document()->isEmpty() ? 0 : FEditor.document()->blockCount();
}

QString TMemoLines::operator[](int index) const {
    return FEditor.document()->findBlockByNumber(index).text();
}

TMemo::TMemo(TComponent* AOwner)
    : TControl(AOwner), FEditor(new TKeyDownWidget<QPlainTextEdit>(*this, OnKeyDownHandler())),
      FLines(*FEditor) {
    FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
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
    } else if (!SetKeyDownProperty(name, value)) {
        TControl::SetPublishedProperty(name, value);
    }
}
