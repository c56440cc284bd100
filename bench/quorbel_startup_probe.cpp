// SPDX-License-Identifier: MIT
// The program's own start-up, unchanged, with one addition: once the main window is first
// exposed and painted it reports the time since the process started and its peak memory, and
// quits. bench/startup.sh runs it beside minimal_window.

#include "bench/StartupReport.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/qt/ControlWidget.h"
#include "ui/Form1.h"

int main() {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    WidgetOf(*Form1)->winId(); // makes the QWindow now, so that its first expose is not missed
    startup_report::TFirstExpose firstExpose;
    WidgetOf(*Form1)->windowHandle()->installEventFilter(&firstExpose);
    Application->Run();
}
