// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Application.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Thread.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QResource>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Qt's application object, and its translations of Qt's own texts.
struct TNativeApplication {
    std::unique_ptr<QApplication> QtApplication;
    std::unique_ptr<QTranslator> QtTranslator; // removes itself from the application it leaves
};

namespace {

TApplication applicationObject;

int qtArgc = 1;
char programName[] = "quorbel";
char* qtArgv[] = {programName, nullptr};

void LoadIcon() {
    // The class library takes the application's icon from the executable's MAINICON resource;
    // here square pictures in the usual icon sizes, each named by its size ("32.argb32") and
    // holding raw premultiplied ARGB pixels, stored uncompressed: showing them loads no image
    // decoder, plugin or directory listing, which start-up would pay for.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QResource resource(QStringLiteral(":/MAINICON/%1.argb32").arg(size));
        const qsizetype bytes = qsizetype(size) * size * 4;
        if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
            resource.size() != bytes) {
            continue;
        }
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        std::memcpy(picture.bits(), resource.data(), static_cast<std::size_t>(bytes));
        icon.addPixmap(QPixmap::fromImage(std::move(picture)));
    }
    if (!icon.isNull()) {
        QApplication::setWindowIcon(icon);
    }
}

// The controls' own texts, such as their context menus, in the user's language; null when Qt
// has none for it.
std::unique_ptr<QTranslator> LoadQtTranslations() {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace

TApplication* const Application = &applicationObject;

TApplication::TApplication() : TComponent(nullptr) {
    SetName(u"Application");
}

TApplication::~TApplication() {
    DestroyComponents();
}

void TApplication::Initialize() {
    if (FNative || QCoreApplication::instance()) {
        return;
    }
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORBEL_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("quorbel.org"));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORBEL_APP_ID));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    FNative = std::make_unique<TNativeApplication>();
    FNative->QtApplication = std::make_unique<QApplication>(qtArgc, qtArgv);
    LoadIcon();
    FNative->QtTranslator = LoadQtTranslations();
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
    if (FNative) {
        FNative->QtTranslator.reset();
        FNative->QtApplication.reset();
    }
}
