#include "platform/widgets/Application.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Thread.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    LoadIcon();
    LoadQtTranslations();
}

void TApplication::LoadIcon() {
    // The class library takes the application's icon from the executable's MAINICON resource;
    // here a folder of square pictures named by their size. Giving the size keeps Qt from
    // reading each picture, and its image plugins, before the window needs one.
    const QDir folder(QStringLiteral(":/MAINICON"));
    QIcon icon;
    for (const QString& file : folder.entryList(QDir::Files)) {
        const int size = QStringView(file).chopped(4).toInt(); // "32.png"
        icon.addFile(folder.filePath(file), QSize(size, size));
    }
    if (!icon.isNull()) {
        QApplication::setWindowIcon(icon);
    }
}

void TApplication::LoadQtTranslations() {
    // The controls' own texts, such as their context menus, in the user's language.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        FQtTranslator = std::move(translator);
    }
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
    FQtTranslator.reset();
    FQtApplication.reset();
}
