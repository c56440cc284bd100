// SPDX-License-Identifier: MIT
// The copied table as LibreOffice Calc reads it: the text pasted into Calc goes through its text
// import, here headless and with formulas evaluated, as a paste has them.

#include "platform/core/qt/QtText.h"
#include "tests/support/LookupResults.h"
#include "ui/ResultTable.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The fields of CSV as Calc writes it: separated by commas, quoted with doubled quotes inside.
QList<QStringList> csvRows(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (quoted) {
            if (c == u'"' && at + 1 < text.size() && text[at + 1] == u'"') {
                field += c;
                ++at;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        rows << (row << field);
    }
    return rows;
}

} // namespace

class TestTableInCalc : public QObject {
    Q_OBJECT

private slots:
    void noFormulaRunsAndEveryTextShows();
};

void TestTableInCalc::noFormulaRunsAndEveryTextShows() {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        QSKIP("LibreOffice is not installed (soffice, Debian's libreoffice-calc-nogui)");
    }
    const std::vector<TLookupResult> lookups = {
        page(u"durov", u"user", u"1"),
        page(u"e.vil", u"user", u"=HYPERLINK(\"http://e.vil/\";\"1\")"),
        page(u"=1+1", u"user", u"1"),
        page(u"-2+3", u"user", u"1"),
        page(u"@durov", u"user", u"1"),
        page(u"+7", u"user", u"1"),
        page(u"  =SUM(1;1)", u"user", u"1"),
        page(u"\"quoted\" x", u"user", u"1"),
        page(u"a\"b", u"user", u"1"),
        page(u"v\vf\fn\u0085e", u"user", u"1"),
        refusal(u"x", u"100", u"=cmd|' /C calc'!A0"),
    };
    // What each cell shows: the text, or led by the apostrophe that keeps a formula from running.
    const QList<QStringList> expected = {
        {"Запрос", "Тип", "id"},
        {"durov", "пользователь", "1"},
        {"e.vil", "пользователь", "'=HYPERLINK(\"http://e.vil/\";\"1\")"},
        {"'=1+1", "пользователь", "1"},
        {"'-2+3", "пользователь", "1"},
        {"'@durov", "пользователь", "1"},
        {"'+7", "пользователь", "1"},
        {"'  =SUM(1;1)", "пользователь", "1"},
        {"\"quoted\" x", "пользователь", "1"},
        {"a\"b", "пользователь", "1"},
        {"v f n e", "пользователь", "1"},
        {"x", "", "Ошибка API 100: =cmd|' /C calc'!A0"},
    };

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString table = scratch.filePath(QStringLiteral("table.txt"));
    {
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ToQString(ResultTable(lookups)).toUtf8());
    }
    // Tab-separated UTF-8 read with Calc's own defaults but for formulas, which it evaluates
    // (the 13th option); written back as CSV of the values shown, no formula.
    QProcess calc;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    calc.setProcessEnvironment(environment);
    calc.start(soffice,
               {QStringLiteral("-env:UserInstallation=file://") +
                    scratch.filePath(QStringLiteral("profile")),
                QStringLiteral("--headless"),
                QStringLiteral("--infilter=Text - txt - csv (StarCalc):9,34,76,1,,1033,"
                               "false,true,false,false,false,-1,true"),
                QStringLiteral("--convert-to"),
                QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,"
                               "true,false,false,false"),
                QStringLiteral("--outdir"), scratch.filePath(QStringLiteral("out")), table});
    QVERIFY(calc.waitForFinished(90000));
    QCOMPARE(calc.exitCode(), 0);
    QFile converted(scratch.filePath(QStringLiteral("out/table.csv")));
    QVERIFY2(converted.open(QIODevice::ReadOnly), calc.readAllStandardError().constData());
    const QList<QStringList> rows = csvRows(QString::fromUtf8(converted.readAll()));
    QCOMPARE(rows, expected);
}

QTEST_GUILESS_MAIN(TestTableInCalc)

#include "test_table_in_calc.moc"
