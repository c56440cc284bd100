#include "platform/widgets/Application.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Thread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

TApplication applicationObject;

int qtArgc = 1;
char programName[] = "quorbel";
char* qtArgv[] = {programName, nullptr};

} // namespace

TApplication* const Application = &applicationObject;

TApplication::TApplication() : TComponent(nullptr) {
    SetName(QStringLiteral("Application"));
}

TApplication::~TApplication() {
    DestroyComponents();
}

void TApplication::Initialize() {
    if (FQtApplication || QCoreApplication::instance()) {
        return;
    }
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORBEL_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("quorbel.org"));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORBEL_APP_ID));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    FQtApplication = std::make_unique<QApplication>(qtArgc, qtArgv);
}

void TApplication::CreateFormWith(const std::function<TForm*(TComponent*)>& construct) {
    try {
        TForm* form = construct(this);
        form->ReadDescription();
        form->DoCreate();
        if (!FMainForm) {
            FMainForm = form;
        }
    } catch (const Exception& error) {
        std::fprintf(stderr, "quorbel: %s\n", error.what());
        std::exit(EXIT_FAILURE);
    }
}

void TApplication::Run() {
    if (!FMainForm || !QCoreApplication::instance()) {
        return;
    }
    FMainForm->Show();
    QApplication::exec();
    FMainForm = nullptr;
    DestroyComponents();
    EndProcessIfThreadsRun(EXIT_SUCCESS);
    FQtApplication.reset();
}
