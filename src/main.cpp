#include "app/OrvessaApplication.h"
#include "app/RootView.h"
#include "browser/EditorSheets.h"
#include "browser/VaultView.h"
#include "app/Palette.h"
#include "app/SingleInstance.h"
#include "app/Typography.h"
#include "app/SystemPorts.h"
#include "quickaccess/MacQuickAccessController.h"
#include "session/AppModel.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvessa"));
    QApplication::setDesktopFileName(QStringLiteral("cn.corvane.orvessa"));

    // "--quick-access" toggles the panel of the running instance, for a shortcut of the desktop's own settings.
    const bool quickAccessAsked = QCoreApplication::arguments().contains(QStringLiteral("--quick-access"));
    SingleInstance instance;
    if (!instance.claim(quickAccessAsked ? SingleInstance::Request::quickAccess : SingleInstance::Request::activate)) {
        return 0; // the running instance comes forward instead
    }

    // The interface is Chinese whatever the system language; Qt's own dialogs follow.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslations);
    }
    QApplication::setFont(Typography::system(13));

    auto model = std::make_unique<AppModel>(systemAppModelOptions());
    Appearance::instance().setMode(
        model->preferences().stringValue(QStringLiteral("appearance")).value_or(QStringLiteral("system")));

    OrvessaApplication orvessa(std::move(model));
    VaultView::setSheets(EditorSheets::all());
    RootView::setVaultViewFactory([&orvessa](AppModel& session) -> QWidget* {
        return new VaultView(session, [&orvessa](const QString& identifier) { orvessa.windows().open(identifier); });
    });
    QObject::connect(&instance, &SingleInstance::activationRequested, &orvessa, &OrvessaApplication::reopen);

    MacQuickAccessController quickAccess(std::make_shared<SettingsPreferences>(), systemQuickAccessPorts());
    MacQuickAccessController::setShared(&quickAccess);
    orvessa.setQuickAccess(&quickAccess);
    for (auto signal : {&MacQuickAccessController::shortcutChanged, &MacQuickAccessController::shortcutActiveChanged}) {
        QObject::connect(&quickAccess, signal, &orvessa, &OrvessaApplication::refreshEnabled);
    }
    QObject::connect(&instance, &SingleInstance::quickAccessRequested, &quickAccess, &MacQuickAccessController::toggle);
    orvessa.start();
    if (quickAccessAsked) QTimer::singleShot(0, &quickAccess, &MacQuickAccessController::toggle);
    const int code = QApplication::exec();
    quickAccess.stop();
    orvessa.setQuickAccess(nullptr);
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
