// SPDX-License-Identifier: MIT
// The program's own UTF-8 conversions, beside Qt's where the two agree. They part on ill-formed
// input: Qt writes an unpaired surrogate as '?' and reads each byte of a truncated sequence as
// an error of its own, where ours write U+FFFD and read the truncated sequence as one error, as
// the Unicode standard recommends.

#include "platform/core/Text.h"
#include "platform/core/qt/QtText.h"

#include <QTest>

class TestText : public QObject {
    Q_OBJECT

private slots:
    void writesUtf8_data();
    void writesUtf8();
    void readsUtf8_data();
    void readsUtf8();
    void knowsWhiteSpaceAsQtDoes();
};

namespace {

QString units(std::initializer_list<char16_t> codes) {
    QString text;
    for (const char16_t code : codes) {
        text += QChar(code);
    }
    return text;
}

} // namespace

void TestText::writesUtf8_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("sameAsQt");

    QTest::newRow("empty") << QString() << QByteArray() << true;
    QTest::newRow("ASCII, NUL included") << units({u'a', 0, u'~'}) << QByteArray("a\0~", 3) << true;
    QTest::newRow("each length at its bounds")
        << units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF})
        << QByteArray("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF") << true;
    QTest::newRow("cyrillic") << QStringLiteral("Дуров")
                              << QByteArray("\xD0\x94\xD1\x83\xD1\x80\xD0\xBE\xD0\xB2") << true;
    QTest::newRow("surrogate pairs at the ends of the range")
        << units({0xD800, 0xDC00, 0xDBFF, 0xDFFF}) << QByteArray("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")
        << true;
    QTest::newRow("high surrogate alone") << units({0xD83D, u'a'})
                                          << QByteArray("\xEF\xBF\xBD"
                                                        "a")
                                          << false;
    QTest::newRow("low surrogate alone") << units({0xDE00, u'a'})
                                         << QByteArray("\xEF\xBF\xBD"
                                                       "a")
                                         << false;
    QTest::newRow("high surrogate at the end")
        << units({u'a', 0xD83D}) << QByteArray("a\xEF\xBF\xBD") << false;
    QTest::newRow("pair in the wrong order")
        << units({0xDE00, 0xD83D}) << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD") << false;
    QTest::newRow("two highs, then a low: the second pairs")
        << units({0xD83D, 0xD83D, 0xDE00}) << QByteArray("\xEF\xBF\xBD\xF0\x9F\x98\x80") << false;
}

void TestText::writesUtf8() {
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    QFETCH(bool, sameAsQt);
    QCOMPARE(ToQByteArray(Utf8Of(TextOf(text))), utf8);
    if (sameAsQt) {
        QCOMPARE(text.toUtf8(), utf8);
    }
}

void TestText::readsUtf8_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sameAsQt");

    const QChar bad(0xFFFD);
    QTest::newRow("each length at its bounds")
        << QByteArray(
               "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")
        << units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF}) << true;
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << units({u'a', 0, u'b'}) << true;
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\x80"
                                                      "a")
                                        << QString(2, bad) + 'a' << true;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF"
                                                        "a")
                                          << QString(3, bad) + 'a' << true;
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF"
                                                       "a")
                                         << QString(4, bad) + 'a' << true;
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80"
                                                     "a")
                                       << QString(3, bad) + 'a' << true;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80"
                                                   "a")
                                     << QString(4, bad) + 'a' << true;
    QTest::newRow("no such lead byte") << QByteArray("\xF8\xFF"
                                                     "a")
                                       << QString(2, bad) + 'a' << true;
    QTest::newRow("continuation byte alone") << QByteArray("a\x80"
                                                           "b")
                                             << "a" + QString(bad) + "b" << true;
    QTest::newRow("truncated, then ASCII") << QByteArray("\xE2\x82"
                                                         "a")
                                           << QString(bad) + 'a' << false;
    QTest::newRow("truncated at the end")
        << QByteArray("a\xF0\x9F\x98") << "a" + QString(bad) << false;
    QTest::newRow("truncated, then a new sequence")
        << QByteArray("\xE2\x82\xD0\x94") << QString(bad) + QChar(0x414) << false;
    QTest::newRow("byte order mark kept, which Qt drops") << QByteArray("\xEF\xBB\xBF"
                                                                        "a")
                                                          << units({0xFEFF, u'a'}) << false;
}

void TestText::readsUtf8() {
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);
    QFETCH(bool, sameAsQt);
    QCOMPARE(ToQString(TextOfUtf8(ViewOf(utf8))), text);
    if (sameAsQt) {
        QCOMPARE(QString::fromUtf8(utf8), text);
    }
}

// The form reader trims and splits by it.
void TestText::knowsWhiteSpaceAsQtDoes() {
    for (char32_t code = 0; code <= 0xFFFF; ++code) {
        const auto unit = static_cast<char16_t>(code);
        QVERIFY2(IsSpace(unit) == QChar(unit).isSpace(), qPrintable(QString::number(code, 16)));
    }
}

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
