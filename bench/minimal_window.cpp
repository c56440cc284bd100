// SPDX-License-Identifier: MIT
// The least a window like ours costs to bring up: the same size, controls and font, and nothing
// behind them. Once the window is first exposed and painted it prints one line,
//     startup_us <time since the process started> peak_rss_kib <peak resident set>
// and quits. bench/startup.sh runs it beside the program's own start-up and compares the two.

#include "bench/StartupReport.h"

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

using startup_report::TFirstExpose;

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorbel"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    window.setFont(font);
    window.setFixedSize(443, 185);

    // Children of the window, which deletes them.
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(32, 32, 257, 21);
    auto* button = new QPushButton(QStringLiteral("Определить"), &window);
    button->setGeometry(336, 31, 75, 23);
    auto* log = new QPlainTextEdit(&window);
    log->setGeometry(32, 72, 379, 89);
    log->setReadOnly(true);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    window.winId(); // makes the QWindow now, so that its first expose is not missed
    TFirstExpose firstExpose;
    window.windowHandle()->installEventFilter(&firstExpose);
    window.show();
    return QApplication::exec();
}
