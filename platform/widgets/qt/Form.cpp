// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Form.h"

#include "platform/core/qt/QtText.h"
#include "platform/widgets/qt/ControlWidget.h"
#include "platform/widgets/qt/KeyDispatch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>

#include <memory>

namespace {

// A form's widget is a plain QWidget, which Qt's accessibility takes for a client area (a
// "filler" to AT-SPI) rather than a window: a screen reader would never announce it as one.
class TFormWidget : public TKeyDownWidget<QWidget> {
public:
    using TKeyDownWidget::TKeyDownWidget;
};

// Consulted before Qt's own factory for each class of an object; QWidget is the form widget's.
// Its name, when no accessible name is set, is the window's title.
QAccessibleInterface* FormAccessible(const QString& className, QObject* object) {
    auto* form =
        className == QLatin1String("QWidget") ? dynamic_cast<TFormWidget*>(object) : nullptr;
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

void InstallFormAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(&FormAccessible);
        return true;
    }();
    (void)installed;
}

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

// The window's own commands, after what the widget offers of itself (a memo's copy and select).
void ShowCommandMenu(QWidget* window, std::unique_ptr<QMenu> menu, const QPoint& where) {
    if (!menu) {
        menu = std::make_unique<QMenu>();
    } else {
        menu->addSeparator();
    }
    menu->addActions(window->actions());
    menu->exec(where);
}

} // namespace

TForm::TForm(TComponent* AOwner) : TControl(AOwner) {
    InstallFormAccessible();
    AdoptNative(std::make_unique<TNativeControl>(new TFormWidget(*this, OnKeyDownHandler())));
}

void TForm::AddWindowCommand(const TString& caption, std::function<void()> onChoose) {
    QWidget* window = WidgetOf(*this);
    // Qt parenting: the window's widget deletes its actions.
    auto* action = new QAction(ToQString(caption), window);
    QObject::connect(action, &QAction::triggered, window,
                     [onChoose = std::move(onChoose)] { RunGuarded(onChoose); });
    window->addAction(action);
    if (window->contextMenuPolicy() == Qt::CustomContextMenu) {
        return;
    }
    // Only outside the controls: a button passes its context menu event on to the window.
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(window, &QWidget::customContextMenuRequested, window,
                     [window](const QPoint& position) {
                         if (window->childAt(position) == nullptr) {
                             ShowCommandMenu(window, nullptr, window->mapToGlobal(position));
                         }
                     });
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* memo = dynamic_cast<TMemo*>(Components(i));
        if (memo == nullptr) {
            continue;
        }
        auto* editor = static_cast<QPlainTextEdit*>(WidgetOf(*memo));
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position is the viewport's, as a scroll area maps its context menu event there.
        QObject::connect(
            editor, &QWidget::customContextMenuRequested, editor,
            [window, editor](const QPoint& position) {
                ShowCommandMenu(window, std::unique_ptr<QMenu>(editor->createStandardContextMenu()),
                                editor->viewport()->mapToGlobal(position));
            });
    }
}

void TForm::Show() {
    WidgetOf(*this)->show();
}

void TForm::Close() {
    WidgetOf(*this)->close();
}

TString TForm::Caption() const {
    return TextOf(WidgetOf(*this)->windowTitle());
}

void TForm::SetNativeCaption(const TString& caption) {
    WidgetOf(*this)->setWindowTitle(ToQString(caption));
}

void TForm::UseButtonFaceColor() {
    QWidget* window = WidgetOf(*this);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);
}

void TForm::ApplyFont() {
    QWidget* window = WidgetOf(*this);
    QFont font = window->font();
    if (!FFontName.empty()) {
        InsertFontSubstitutes();
        font.setFamily(ToQString(FFontName));
    }
    if (FFontHeight < 0) {
        // A negative height is the character height in pixels, as Qt's pixel size is.
        font.setPixelSize(-FFontHeight);
    }
    window->setFont(font);
}

void TForm::FinishNativeWindow(TControl* firstInTabOrder) {
    QWidget* window = WidgetOf(*this);
    if (firstInTabOrder) {
        WidgetOf(*firstInTabOrder)->setFocus(Qt::OtherFocusReason);
    }
    window->setObjectName(ToQString(Name()));
    if (FixedSize()) {
        window->setFixedSize(ClientWidth(), ClientHeight());
    } else {
        window->resize(ClientWidth(), ClientHeight());
    }
}
