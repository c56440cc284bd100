// SPDX-License-Identifier: MIT
// The access key's menu item and dialog in the window, as a person uses them. No session bus is
// reachable here, so the key is kept for this run only.

#include "platform/widgets/SecretDialog.h"
#include "platform/widgets/qt/ControlWidget.h"
#include "resolver/AccessKey.h"
#include "tests/support/ProcessMemory.h"
#include "ui/AccessKeyCommand.h"
#include "ui/Form1.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

// Drives the key dialog with simulated keys and clicks, on a main window built anew for each test.
// Opening a dialog or menu blocks in a nested event loop, so a test first arms whenShown with a
// step and then makes the blocking call. The step acts on the widget and records what it saw in
// the test's locals, which are checked once the call returns. A step has to leave the dialog
// closed, or that call does not return.
const QString madeUpKey = QStringLiteral("made-up-key-0123456789abcdef");

QString nameOf(const char16_t* name) {
    return QString::fromUtf16(name);
}

// Runs step as soon as find() finds something, from whichever event loop runs then: a menu and a
// dialog each run their own, inside the call that opened them. The test's cleanup deletes a poll
// that found nothing, through its parent.
QObject* polls = nullptr;
// Has to be called before the call that opens the widget, and after init has made the polls object
// that owns the timer.
void whenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> step) {
    auto* poll = new QTimer(polls);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, find = std::move(find), step = std::move(step)] {
                         if (QWidget* shown = find()) {
                             // Stopped before the step runs, because the step can enter another
                             // event loop, as when the menu's choice opens the dialog, and the
                             // timer would fire there again.
                             poll->stop();
                             // Deferred, since this runs inside the timer's own signal and the
                             // lambda being executed owns step.
                             poll->deleteLater();
                             step(shown);
                         }
                     });
    poll->start();
}

QWidget* dialogShown() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->objectName() == nameOf(SecretDialogName) && modal->isVisible() ? modal
                                                                                          : nullptr;
}

// What the dialog showed when it opened.
struct Opened {
    bool masked = false;
    bool focusInField = false;
    QString keeping;
};

// The state is read before any typing because the final key may close the dialog. With typed empty
// the key is sent alone, which is how callers look at the dialog and leave it with Escape.
Opened typeInto(QWidget* dialog, const QString& typed, int key) {
    auto* field = dialog->findChild<QLineEdit*>(nameOf(SecretFieldName));
    Opened opened;
    opened.masked = field->echoMode() == QLineEdit::Password;
    // The widget that has the focus once the dialog's window is active.
    opened.focusInField = dialog->focusWidget() == field;
    opened.keeping = dialog->findChild<QLabel*>(nameOf(SecretKeepingName))->text();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, static_cast<Qt::Key>(key));
    return opened;
}

} // namespace

class TestAccessKeyDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensMaskedAndEnterSaves();
    void escapeCancels();
    void aMalformedKeyIsRefusedWithItsReason();
    void removeForgetsTheKey();
    void aRefusingStoreIsSaidSo();
    void aSilentStoreIsSaidSo();
    void theFieldLeavesNoCopyOfTheKey();
    void theItemIsInTheWindowsMenus_data();
    void theItemIsInTheWindowsMenus();

private:
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<QObject> m_polls;
};

void TestAccessKeyDialog::init() {
    // The key belongs to the process, not to the form, so a new form alone would not give the test
    // a clean start.
    RemoveAccessKey();
    m_polls = std::make_unique<QObject>();
    polls = m_polls.get();
    m_form = std::make_unique<TForm1>(nullptr);
    m_form->ReadDescription();
    m_form->DoCreate();
    m_form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(WidgetOf(*m_form)));
}

void TestAccessKeyDialog::cleanup() {
    // Polls go before the form: one that never fired may still hold references to locals of a test
    // function that has returned, so it must not run again.
    m_polls.reset();
    polls = nullptr;
    m_form.reset();
    RemoveAccessKey();
}

void TestAccessKeyDialog::opensMaskedAndEnterSaves() {
    Opened opened;
    whenShown(dialogShown,
              [&](QWidget* dialog) { opened = typeInto(dialog, madeUpKey, Qt::Key_Return); });
    ShowAccessKeyDialog(*m_form);
    QVERIFY(opened.masked);
    QVERIFY(opened.focusInField);
    QCOMPARE(opened.keeping, QStringLiteral("Хранилище учётных данных системы не отвечает: ключ "
                                            "будет храниться только до закрытия программы."));
    QVERIFY(CurrentAccessKey() == madeUpKey.toStdString());
    // The next opening says the key is there.
    whenShown(dialogShown, [&](QWidget* dialog) { opened = typeInto(dialog, {}, Qt::Key_Escape); });
    ShowAccessKeyDialog(*m_form);
    QVERIFY(opened.keeping.contains(QStringLiteral("ключ хранится только")));
}

void TestAccessKeyDialog::escapeCancels() {
    // A different key is kept beforehand, so the check tells a cancelled entry from one that was
    // saved or that cleared the key.
    SaveAccessKey(TSecret("earlier-made-up-key"));
    whenShown(dialogShown, [](QWidget* dialog) { typeInto(dialog, madeUpKey, Qt::Key_Escape); });
    ShowAccessKeyDialog(*m_form);
    QVERIFY(CurrentAccessKey() == std::string("earlier-made-up-key"));
}

void TestAccessKeyDialog::aMalformedKeyIsRefusedWithItsReason() {
    QString reason;
    bool stillOpen = false;
    whenShown(dialogShown, [&](QWidget* dialog) {
        typeInto(dialog, QStringLiteral("made up key"), Qt::Key_Return);
        auto* message = dialog->findChild<QLabel*>(nameOf(SecretMessageName));
        reason = message->isVisible() ? message->text() : QString();
        stillOpen = dialog->isVisible();
        // The refused key leaves the dialog open, so without this Escape ShowAccessKeyDialog would
        // not return.
        QTest::keyClick(dialog->findChild<QLineEdit*>(nameOf(SecretFieldName)), Qt::Key_Escape);
    });
    ShowAccessKeyDialog(*m_form);
    QVERIFY(stillOpen);
    QCOMPARE(reason, QStringLiteral("В ключе не может быть пробелов и управляющих символов."));
    QVERIFY(CurrentAccessKey() == std::nullopt);
}

void TestAccessKeyDialog::removeForgetsTheKey() {
    SaveAccessKey(TSecret(madeUpKey.toStdString()));
    whenShown(dialogShown, [](QWidget* dialog) {
        // No Escape follows, so the test also relies on a confirmed removal closing the dialog by
        // itself.
        QTest::mouseClick(dialog->findChild<QPushButton*>(nameOf(SecretRemoveName)),
                          Qt::LeftButton);
    });
    ShowAccessKeyDialog(*m_form);
    QVERIFY(CurrentAccessKey() == std::nullopt);
}

// Run by CTest in a Secret Service that refuses to store (access_key_dialog_with_a_refusing_...).
void TestAccessKeyDialog::aRefusingStoreIsSaidSo() {
    // With no store to answer, Keeping is ThisRunOnly; Stored shows that a service replied, though
    // it may still refuse the write.
    if (AccessKeyState().Keeping != TKeyKeeping::Stored) {
        QSKIP("no Secret Service on this session bus");
    }
    QString said;
    whenShown(dialogShown, [&](QWidget* dialog) {
        typeInto(dialog, madeUpKey, Qt::Key_Return);
        auto* message = dialog->findChild<QLabel*>(nameOf(SecretMessageName));
        said = message->isVisible() ? message->text() : QString();
        QTest::keyClick(dialog->findChild<QLineEdit*>(nameOf(SecretFieldName)), Qt::Key_Escape);
    });
    ShowAccessKeyDialog(*m_form);
    QCOMPARE(said, QStringLiteral("Хранилище учётных данных системы отказало: прежний ключ не "
                                  "изменён."));
    QVERIFY(CurrentAccessKey() == std::nullopt);
}

// Run by CTest in a Secret Service that never answers (access_key_dialog_with_a_silent_...): what
// the store has not confirmed is said so, and the dialog stays open.
void TestAccessKeyDialog::aSilentStoreIsSaidSo() {
    if (qEnvironmentVariableIsEmpty("QUORBEL_SECRET_SERVICE_PID")) {
        QSKIP("no stopped Secret Service on this session bus");
    }
    QString saved;
    QString removed;
    bool stillOpen = false;
    // Save and removal share one step because neither closes the dialog while unconfirmed. They
    // also share one label, so its text is copied after the save and again after the click on
    // remove.
    whenShown(dialogShown, [&](QWidget* dialog) {
        typeInto(dialog, madeUpKey, Qt::Key_Return);
        auto* message = dialog->findChild<QLabel*>(nameOf(SecretMessageName));
        saved = message->isVisible() ? message->text() : QString();
        QTest::mouseClick(dialog->findChild<QPushButton*>(nameOf(SecretRemoveName)),
                          Qt::LeftButton);
        removed = message->isVisible() ? message->text() : QString();
        stillOpen = dialog->isVisible();
        QTest::keyClick(dialog->findChild<QLineEdit*>(nameOf(SecretFieldName)), Qt::Key_Escape);
    });
    ShowAccessKeyDialog(*m_form);
    QCOMPARE(saved, QStringLiteral("Хранилище учётных данных системы не ответило вовремя: "
                                   "сохранение ключа не подтверждено. До закрытия программы "
                                   "используется новый ключ."));
    QCOMPARE(removed, QStringLiteral("Хранилище учётных данных системы не ответило вовремя: "
                                     "удаление ключа не подтверждено. Он больше не используется, "
                                     "удаление будет повторено."));
    QVERIFY(stillOpen);
    QVERIFY(CurrentAccessKey() == std::nullopt);
    // The next opening says so too.
    QString keeping;
    whenShown(dialogShown,
              [&](QWidget* dialog) { keeping = typeInto(dialog, {}, Qt::Key_Escape).keeping; });
    ShowAccessKeyDialog(*m_form);
    QCOMPARE(keeping, QStringLiteral("Хранилище учётных данных системы ещё не подтвердило удаление "
                                     "ключа: ключ не используется, удаление будет повторено."));
}

// A key typed into the field, saved and then removed, leaves no copy in the process's memory: the
// field's text is wiped as the dialog closes, and the key is a secret from there on. The key is
// made for the run and known here only masked, typed a key at a time.
void TestAccessKeyDialog::theFieldLeavesNoCopyOfTheKey() {
    constexpr unsigned char mask = 0x5A;
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string masked;
    std::string maskedText; // as the field holds it, UTF-16
    for (int i = 0; i < 48; ++i) {
        masked += static_cast<char>(alphabet[random() % alphabet.size()] ^ mask);
        // In little-endian UTF-16 an 'a' is 61 00, which masks to 3B 5A: the masked character,
        // then the mask itself for the zero high byte. The 48 characters thus give 48 bytes in
        // masked and 96 in maskedText.
        maskedText += masked.back();
        maskedText += static_cast<char>(mask);
    }
    whenShown(dialogShown, [&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(nameOf(SecretFieldName));
        for (const char byte : masked) {
            // Unmasked one character at a time, so that the test itself never builds a plain copy
            // of the key for the search to find.
            QTest::keyClick(field, static_cast<char>(byte ^ mask));
        }
        QTest::keyClick(field, Qt::Key_Return);
    });
    ShowAccessKeyDialog(*m_form);
    // Shows that the search does find the key while it is kept; without this, the absence checked
    // below would prove nothing.
    QVERIFY(ProcessMemoryHolds(masked, mask));
    QCOMPARE(RemoveAccessKey(), TKeyRemoval::Removed);
    QVERIFY(!ProcessMemoryHolds(masked, mask));
    // The single-byte form above matches the kept secret, this one the text the field held.
    QVERIFY(!ProcessMemoryHolds(maskedText, mask));
}

// An empty where means the window itself; otherwise it is the object name of the control to click.
void TestAccessKeyDialog::theItemIsInTheWindowsMenus_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("offered");
    QTest::newRow("window outside its controls") << QString() << true;
    QTest::newRow("log") << QStringLiteral("Memo1") << true;
    QTest::newRow("not the button") << QStringLiteral("Button1") << false;
}

void TestAccessKeyDialog::theItemIsInTheWindowsMenus() {
    QFETCH(QString, where);
    QFETCH(bool, offered);
    QWidget* window = WidgetOf(*m_form);
    QWidget* target = window;
    QPoint position(4, 4); // the window's margin, outside every control
    if (!where.isEmpty()) {
        target = window->findChild<QWidget*>(where);
        if (auto* log = qobject_cast<QPlainTextEdit*>(target)) {
            // A scroll area gets its mouse and context menu events through its viewport, so the
            // event is sent where a right click would land.
            target = log->viewport();
        }
        position = QPoint(5, 5);
    }
    QStringList items;
    bool dialogOpened = false;
    // If no popup appears, as may happen over the button, this poll never fires and items stays
    // empty, which matches offered being false.
    whenShown([] { return QApplication::activePopupWidget(); },
              [&](QWidget* popup) {
                  auto* menu = qobject_cast<QMenu*>(popup);
                  QAction* chosen = nullptr;
                  for (QAction* action : menu->actions()) {
                      items << action->text();
                      if (action->text() == QStringLiteral("Ключ доступа VK…")) {
                          chosen = action;
                      }
                  }
                  if (!chosen) {
                      // The menu runs its own loop, which would go on without this.
                      menu->close();
                      return;
                  }
                  // Armed before the choice is made, because choosing the item leads into the
                  // dialog's own loop.
                  whenShown(dialogShown, [&](QWidget* dialog) {
                      dialogOpened = true;
                      typeInto(dialog, {}, Qt::Key_Escape);
                  });
                  // Return triggers the highlighted item, so the entry is made active first.
                  menu->setActiveAction(chosen);
                  QTest::keyClick(menu, Qt::Key_Return);
              });
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, target->mapToGlobal(position));
    // Comes back after the menu and any dialog have closed, so items and dialogOpened are final
    // here.
    QApplication::sendEvent(target, &event);
    QCOMPARE(items.contains(QStringLiteral("Ключ доступа VK…")), offered);
    QCOMPARE(dialogOpened, offered);
    // Separators are counted in items too, so the key's entry and one separator would make two; a
    // larger count needs something else in the menu.
    if (where == QStringLiteral("Memo1")) {
        // The log's own items stay.
        QVERIFY(items.size() > 2);
    }
}

QTEST_MAIN(TestAccessKeyDialog)
#include "test_access_key_dialog.moc"
