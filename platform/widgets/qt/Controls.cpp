// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Controls.h"

#include "platform/core/qt/QtText.h"
#include "platform/widgets/qt/ControlWidget.h"
#include "platform/widgets/qt/KeyDispatch.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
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

// The input line, whose pastes its control's handler sees first: Ctrl+V and Shift+Insert, the
// context menu's item, and the middle button's paste of the selection.
class TEditWidget : public TKeyDownWidget<QLineEdit> {
public:
    TEditWidget(TObject& sender, const TKeyEvent& onKeyDown, const TEdit::TPasteEvent& onPaste)
        : TKeyDownWidget(sender, onKeyDown), FSender(sender), FOnPaste(onPaste) {}

protected:
    void HandleKey(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
            Paste(QClipboard::Clipboard);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const std::unique_ptr<QMenu> menu(createStandardContextMenu());
        // Qt names the item by its text alone, translated as QLineEdit translates it.
        const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction* action : menu->actions()) {
            if (action->text().startsWith(pasteText)) {
                action->setObjectName(QStringLiteral("edit-paste"));
                action->disconnect();
                connect(action, &QAction::triggered, this,
                        [this] { Paste(QClipboard::Clipboard); });
            }
        }
        menu->exec(event->globalPos());
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::MiddleButton && !isReadOnly() &&
            QGuiApplication::clipboard()->supportsSelection() &&
            OfferedToHandler(QGuiApplication::clipboard()->text(QClipboard::Selection))) {
            event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }

private:
    bool OfferedToHandler(const QString& text) {
        bool taken = false;
        if (FOnPaste && !text.isEmpty()) {
            RunGuarded([&] { taken = FOnPaste(&FSender, TextOf(text)); });
        }
        return taken;
    }

    void Paste(QClipboard::Mode mode) {
        if (!OfferedToHandler(QGuiApplication::clipboard()->text(mode))) {
            paste();
        }
    }

    TObject& FSender;
    const TEdit::TPasteEvent& FOnPaste;
};

template <class TWidget> TWidget* WidgetAs(const TControl& control) {
    return static_cast<TWidget*>(WidgetOf(control));
}

} // namespace

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() = default;

void TControl::AdoptNative(std::unique_ptr<TNativeControl> native) {
    FNative = std::move(native);
    FNative->Widget->setObjectName(ToQString(Name()));
}

void TControl::PlaceInParent() {
    QWidget* widget = WidgetOf(*this);
    widget->setParent(FParentControl ? WidgetOf(*FParentControl) : nullptr);
    widget->setObjectName(ToQString(Name()));
    ApplyBounds();
}

void TControl::ApplyBounds() {
    WidgetOf(*this)->setGeometry(FBounds.Left, FBounds.Top, FBounds.Width, FBounds.Height);
}

void TControl::ApplyAccessibility() {
    QWidget* widget = WidgetOf(*this);
    widget->setAccessibleName(ToQString(FAccessibleName));
    widget->setAccessibleDescription(ToQString(FAccessibleDescription));
}

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner) {
    auto* edit = new TEditWidget(*this, OnKeyDownHandler(), FOnPaste);
    edit->setMaxLength(std::numeric_limits<int>::max()); // no limit unless one is set
    edit->setValidator(new TSingleLineValidator(edit));
    AdoptNative(std::make_unique<TNativeControl>(edit));
}

TString TEdit::Text() const {
    return TextOf(WidgetAs<QLineEdit>(*this)->text());
}

void TEdit::SetText(const TString& text) {
    WidgetAs<QLineEdit>(*this)->setText(ToQString(text));
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
    auto* button = new TButtonWidget(*this, OnKeyDownHandler());
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button,
                     [this] { RunGuarded([this] { Click(); }); });
    AdoptNative(std::make_unique<TNativeControl>(button));
}

TString TButton::Caption() const {
    return TextOf(WidgetAs<QPushButton>(*this)->text());
}

void TButton::SetCaption(const TString& caption) {
    WidgetAs<QPushButton>(*this)->setText(ToQString(caption));
}

void TMemoLines::Add(const TString& line) {
    AddLines({line});
}

void TMemoLines::AddLines(const std::vector<TString>& lines) {
    if (lines.empty()) {
        return;
    }
    auto& editor = *WidgetAs<QPlainTextEdit>(FMemo);
    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    for (const TString& line : lines) {
        if (Count() > 0) {
            cursor.insertBlock();
        }
        cursor.insertText(ToQString(line));
        FAdded = true;
    }
    // As the class library's memo does, the caret goes to the new line and the view follows it,
    // wherever the log had been scrolled to.
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
}

int TMemoLines::Count() const {
    const QTextDocument* document = WidgetAs<QPlainTextEdit>(FMemo)->document();
    // An empty editor holds one empty block.
    return FAdded || !document->isEmpty() ? document->blockCount() : 0;
}

TString TMemoLines::Text() const {
    return TextOf(WidgetAs<QPlainTextEdit>(FMemo)->toPlainText());
}

TString TMemoLines::operator[](int index) const {
    return TextOf(WidgetAs<QPlainTextEdit>(FMemo)->document()->findBlockByNumber(index).text());
}

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner), FLines(*this) {
    auto* editor = new TKeyDownWidget<QPlainTextEdit>(*this, OnKeyDownHandler());
    // Long words break anywhere, as in the class library's memo: a screen name has no spaces.
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdoptNative(std::make_unique<TNativeControl>(editor));
}

bool TMemo::ReadOnly() const {
    return WidgetAs<QPlainTextEdit>(*this)->isReadOnly();
}

void TMemo::SetReadOnly(bool readOnly) {
    auto* editor = WidgetAs<QPlainTextEdit>(*this);
    editor->setReadOnly(readOnly);
    // Read-only text can still be selected and copied from the keyboard, as with the mouse.
    editor->setTextInteractionFlags(readOnly
                                        ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                        : Qt::TextEditorInteraction);
}

void TMemo::SetScrollBars(TScrollStyle scrollBars) {
    WidgetAs<QPlainTextEdit>(*this)->setVerticalScrollBarPolicy(
        scrollBars == TScrollStyle::ssVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wordWrap) {
    WidgetAs<QPlainTextEdit>(*this)->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth
                                                              : QPlainTextEdit::NoWrap);
}
