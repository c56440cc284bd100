// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/qt/QtText.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/FormReader.h"
#include "platform/widgets/MessageQueue.h"
#include "platform/widgets/qt/ControlWidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// A form whose description and handlers the test gives.
class TTestForm : public TForm {
public:
    TTestForm(const QString& description) : TForm(nullptr), FText(TextOf(description)) {}

    TString ClassName() const override { return u"TTestForm"; }
    std::optional<TPropertyValue> MethodAddress(const TString& name) override {
        if (name == u"Clicked") {
            return TNotifyEvent([this](TObject*) { ++clicks; });
        }
        if (name == u"EditKeyDown") {
            return TKeyEvent([this](TObject*, std::uint16_t& key, TShiftState) {
                editKeys << key;
                if (key == 'X') {
                    MSG removed;
                    charRemoved = PeekMessageW(&removed, 0, WM_CHAR, WM_CHAR, PM_REMOVE) != 0;
                    removedChar = removed.wParam;
                }
                if (key == 'Z') {
                    key = 0;
                }
            });
        }
        if (name == u"FormKeyDown") {
            return TKeyEvent(
                [this](TObject*, std::uint16_t& key, TShiftState) { formKeys << key; });
        }
        return std::nullopt;
    }

    int clicks = 0;
    QList<std::uint16_t> editKeys;
    QList<std::uint16_t> formKeys;
    bool charRemoved = false;
    WPARAM removedChar = 0;

protected:
    TStringView Description() const override { return FText; }
    TString DescriptionName() const override { return u"Test.qfm"; }

private:
    TString FText;
};

const QString validForm = QStringLiteral(R"(object Test: TTestForm
  Caption = 'It''s a test'
  ClientWidth = 200
  ClientHeight = 100
  OnKeyDown = FormKeyDown
  // a comment
  object Edit: TEdit
    Left = 8
    Top = 8
    Width = 100
    Height = 21
    TabOrder = 1
    OnKeyDown = EditKeyDown
  end
  object Button: TButton
    Caption = 'Go'
    TabOrder = 0
    OnClick = Clicked
  end
end
)");

} // namespace

class TestFormReader : public QObject {
    Q_OBJECT

private slots:
    void readsComponentsPropertiesAndHandlers();
    void failsNamingTheLine_data();
    void failsNamingTheLine();
    void handlerRemovesTheCharacterOfItsKey();
};

void TestFormReader::readsComponentsPropertiesAndHandlers() {
    TTestForm form(validForm);
    form.ReadDescription();
    QCOMPARE(ToQString(form.Name()), QStringLiteral("Test"));
    QCOMPARE(ToQString(form.Caption()), QStringLiteral("It's a test"));
    QCOMPARE(WidgetOf(form)->size(), QSize(200, 100));
    QCOMPARE(form.ComponentCount(), 2);
    auto* button = dynamic_cast<TButton*>(form.FindComponent(u"Button"));
    QVERIFY(button);
    QCOMPARE(ToQString(button->Caption()), QStringLiteral("Go"));
    QCOMPARE(WidgetOf(*button)->parentWidget(), WidgetOf(form));
    QCOMPARE(WidgetOf(form)->findChild<QLineEdit*>("Edit")->geometry(), QRect(8, 8, 100, 21));
    button->Click();
    QCOMPARE(form.clicks, 1);
    // Tab order, not the order written, decides the focus chain.
    QCOMPARE(WidgetOf(form)->nextInFocusChain(), WidgetOf(*button));
    QCOMPARE(WidgetOf(*button)->nextInFocusChain()->objectName(), QStringLiteral("Edit"));
}

void TestFormReader::failsNamingTheLine_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown kind") << "object Test: TTestForm\n  object X: TListBox\n  end\nend\n"
                                  << "Test.qfm:2: unknown kind TListBox";
    QTest::newRow("unknown property") << "object Test: TTestForm\n\n  Colour = clRed\nend\n"
                                      << "Test.qfm:3: Test has no property Colour";
    QTest::newRow("wrong kind of value") << "object Test: TTestForm\n  ClientWidth = 'wide'\nend\n"
                                         << "Test.qfm:2: Test: invalid value for ClientWidth";
    QTest::newRow("unknown value") << "object Test: TTestForm\n  BorderStyle = bsDialog\nend\n"
                                   << "Test.qfm:2: Test: invalid value for BorderStyle";
    QTest::newRow("unknown handler") << "object Test: TTestForm\n  OnKeyDown = Vanished\nend\n"
                                     << "Test.qfm:2: unknown handler Vanished";
    QTest::newRow("handler of the wrong shape")
        << "object Test: TTestForm\n  object B: TButton\n    OnClick = FormKeyDown\n  end\nend\n"
        << "Test.qfm:3: B: invalid value for OnClick";
    QTest::newRow("another form's description")
        << "object Form1: TForm1\nend\n"
        << "Test.qfm:1: the form is of kind TTestForm, not TForm1";
    QTest::newRow("unreadable line") << "object Test: TTestForm\n  Caption 'x'\nend\n"
                                     << "Test.qfm:2: cannot read \"Caption 'x'\"";
    QTest::newRow("badly quoted text") << "object Test: TTestForm\n  Caption = 'a'b'\nend\n"
                                       << "Test.qfm:2: badly quoted text";
    QTest::newRow("duplicate name")
        << "object Test: TTestForm\n  object B: TButton\n  end\n  object B: TEdit\n  end\nend\n"
        << "Test.qfm:4: a second component named B";
    QTest::newRow("missing end") << "object Test: TTestForm\n  object B: TButton\nend\n"
                                 << "Test.qfm:1: Test has no end";
    QTest::newRow("text after the end") << "object Test: TTestForm\nend\nend\n"
                                        << "Test.qfm:3: text after the end of the form";
}

void TestFormReader::failsNamingTheLine() {
    QFETCH(QString, description);
    QFETCH(QString, message);
    TTestForm form(description);
    try {
        form.ReadDescription();
        QFAIL("the description was accepted");
    } catch (const EFormReadError& error) {
        QCOMPARE(ToQString(error.Message()), message);
    }
}

void TestFormReader::handlerRemovesTheCharacterOfItsKey() {
    TTestForm form(validForm);
    form.ReadDescription();
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WidgetOf(form)));
    auto* edit = WidgetOf(form)->findChild<QLineEdit*>("Edit");

    QTest::keyClicks(edit, "axbzc");
    QCOMPARE(form.editKeys, QList<std::uint16_t>({'A', 'X', 'B', 'Z', 'C'}));
    QVERIFY(form.charRemoved);
    QCOMPARE(form.removedChar, WPARAM('x'));
    // x was removed by the handler, z stopped by setting the key to 0.
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    // Keys the input line handled never reached the window; outside a key press nothing pends.
    QVERIFY(form.formKeys.isEmpty());
    MSG msg;
    QCOMPARE(PeekMessageW(&msg, 0, WM_CHAR, WM_CHAR, PM_REMOVE), 0);

    QTest::keyClick(WidgetOf(form), Qt::Key_Return);
    QCOMPARE(form.formKeys, QList<std::uint16_t>({13}));
}

QTEST_MAIN(TestFormReader)
#include "test_form_reader.moc"
