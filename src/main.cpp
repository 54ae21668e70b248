#include "app/OrvessaApplication.h"
#include "app/RootView.h"
#include "browser/EditorSheets.h"
#include "browser/VaultView.h"
#include "app/Palette.h"
#include "app/SingleInstance.h"
#include "app/Typography.h"
#include "app/SystemPorts.h"
#include "platform/ProcessHardening.h"
#include "session/AppModel.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTranslator>

int main(int argc, char* argv[])
{
    // Before anything secret can be in memory.
    if (!ProcessHardening::apply()) qWarning("Orvessa: could not turn off core dumps for this process");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvessa"));
    QApplication::setDesktopFileName(QStringLiteral("cn.corvane.orvessa"));

    // A later launch hands its arguments to the running instance (a plain launch brings it forward).
    SingleInstance instance;
    if (!instance.claim(QCoreApplication::arguments().mid(1))) return 0;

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
    orvessa.start();
    const int code = QApplication::exec();
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
