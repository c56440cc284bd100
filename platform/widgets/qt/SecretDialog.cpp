// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/SecretDialog.h"

#include "platform/core/SecretMemory.h"
#include "platform/core/qt/QtText.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/qt/ControlWidget.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString NameOf(const char16_t* name) {
    return QString::fromUtf16(name);
}

QLabel* AddLabel(QVBoxLayout& layout, const TString& text, const char16_t* name) {
    auto* label = new QLabel(ToQString(text));
    label->setObjectName(NameOf(name));
    label->setWordWrap(true);
    layout.addWidget(label);
    return label;
}

} // namespace

TSecretDialogResult ShowSecretDialog(TForm& owner, const TSecretDialogTexts& texts,
                                     const TSecretDialogActions& actions) {
    // Qt parenting alone: the dialog lives on this stack and deletes its children.
    QDialog dialog(WidgetOf(owner));
    dialog.setObjectName(NameOf(SecretDialogName));
    dialog.setWindowTitle(ToQString(texts.Caption));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QLabel* prompt = AddLabel(*layout, texts.Prompt, u"SecretPrompt");
    auto* field = new QLineEdit;
    field->setObjectName(NameOf(SecretFieldName));
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    field->setMinimumWidth(360);
    prompt->setBuddy(field);
    layout->addWidget(field);
    AddLabel(*layout, texts.Keeping, SecretKeepingName);
    QLabel* message = AddLabel(*layout, {}, SecretMessageName);
    message->setVisible(false);

    // The focus moves as on Windows, in the order made: the field, save, remove, cancel.
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(ToQString(texts.SaveButton), &dialog);
    auto* remove = new QPushButton(ToQString(texts.RemoveButton), &dialog);
    auto* cancel = new QPushButton(ToQString(texts.CancelButton), &dialog);
    save->setObjectName(NameOf(SecretSaveName));
    remove->setObjectName(NameOf(SecretRemoveName));
    cancel->setObjectName(NameOf(SecretCancelName));
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    // Enter saves wherever the focus is but on another button; Escape rejects, as in any dialog.
    save->setDefault(true);
    remove->setAutoDefault(false);
    cancel->setAutoDefault(false);
    layout->addLayout(buttons);

    TSecretDialogResult result = TSecretDialogResult::Cancelled;
    const auto finish = [&](const TString& problem, TSecretDialogResult done) {
        if (problem.empty()) {
            result = done;
            dialog.accept();
            return;
        }
        message->setText(ToQString(problem));
        message->setVisible(true);
        field->setFocus(Qt::OtherFocusReason);
    };
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        // Shares the field's own buffer: nothing is copied but into the secret.
        const QString typed = field->text();
        finish(actions.Save(SecretOfText(
                   TStringView(reinterpret_cast<const char16_t*>(typed.utf16()), typed.size()))),
               TSecretDialogResult::Saved);
    });
    QObject::connect(remove, &QPushButton::clicked, &dialog,
                     [&] { finish(actions.Remove(), TSecretDialogResult::Removed); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    field->setFocus(Qt::OtherFocusReason);
    dialog.exec();
    // QLineEdit has no way to wipe its text; the text it hands out shares its buffer, which is
    // wiped here before the field lets it go.
    const QString left = field->text();
    WipeMemory(const_cast<QChar*>(left.constData()), static_cast<std::size_t>(left.size()) * 2);
    field->clear();
    return result;
}
