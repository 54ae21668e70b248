#include "FreedMemory.h"
#include "app/OrvessaApplication.h"
#include "app/Palette.h"
#include "app/QtChinese.h"
#include "app/RootView.h"
#include "app/SingleInstance.h"
#include "app/SystemPorts.h"
#include "app/Typography.h"
#include "browser/EditorSheets.h"
#include "browser/VaultView.h"
#include "platform/PortalIdentity.h"
#include "platform/ProcessHardening.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessSettings.h"
#include "session/AppModel.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowRoot.h"
#include "settings/SoftwareUpdateController.h"
#include "settings/UpdateSettings.h"
#include "settings/UpdaterWiring.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

// After an update the new version is started by the old one, which is still ending: wait for it (at most a
// few seconds) so that this process becomes the running instance.
void waitForPreviousInstance(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--after-exit"));
    if (at < 0 || at + 1 >= arguments.size()) return;
    bool ok = false;
    const qint64 pid = arguments.at(at + 1).toLongLong(&ok);
    if (!ok || pid <= 1 || pid == QCoreApplication::applicationPid()) return;
    for (int i = 0; i < 100 && kill(pid_t(pid), 0) == 0; ++i)
        usleep(50 * 1000);
}

} // namespace

int main(int argc, char* argv[])
{
    // First, so that every block freed from now on is wiped.
    FreedMemory::wipeOnFree();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvessa"));
    QApplication::setDesktopFileName(QStringLiteral("cn.corvane.orvessa"));
    // The desktop portal must learn who calls while it can still look at this process: every later portal call
    // (colour scheme, global shortcut) goes over this same shared connection.
    PortalIdentity::introduce(QDBusConnection::sessionBus(), QApplication::desktopFileName());
    // Before anything secret can be in memory.
    if (!ProcessHardening::apply()) qWarning("Orvessa: could not turn off core dumps for this process");

    waitForPreviousInstance(QCoreApplication::arguments());
    // A later launch hands its arguments to the running instance (a plain launch brings it forward).
    SingleInstance instance;
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--after-exit")); at >= 0)
        arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    if (!instance.claim(arguments)) return 0;
    const bool quickAccessAsked = arguments.contains(QStringLiteral("--quick-access"));

    // The interface is Chinese whatever the system language; Qt's own dialogs follow.
    QtChinese::install();
    QApplication::setFont(Typography::system(13));

    auto model = std::make_unique<AppModel>(systemAppModelOptions());
    Appearance::instance().setMode(
        model->preferences().stringValue(QStringLiteral("appearance")).value_or(QStringLiteral("system")));

    OrvessaApplication orvessa(std::move(model));
    VaultView::setSheets(EditorSheets::all());
    RootView::setVaultViewFactory([&orvessa](AppModel& session) -> QWidget* {
        return new VaultView(session, [&orvessa](const QString& identifier) { orvessa.windows().open(identifier); });
    });
    OrvessaApplication::setSettingsWindowFactory(
        [](AppModel& session) -> QWidget* { return new SettingsWindowRoot(session); });
    SettingsView::setSoftwareUpdateSectionFactory(
        []() -> QWidget* { return new UpdateSettings(SoftwareUpdateController::shared()); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &orvessa, &OrvessaApplication::reopen);

    QuickAccessController quickAccess(std::make_shared<SettingsPreferences>(), systemQuickAccessPorts());
    QuickAccessController::setShared(&quickAccess);
    orvessa.setQuickAccess(&quickAccess);
    for (auto signal : {&QuickAccessController::shortcutChanged, &QuickAccessController::shortcutActiveChanged,
                        &QuickAccessController::desktopTriggerChanged}) {
        QObject::connect(&quickAccess, signal, &orvessa, &OrvessaApplication::refreshEnabled);
    }
    // "--quick-access" from a later launch toggles the panel, for a shortcut of the desktop's own settings.
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &quickAccess,
                     [&quickAccess, &orvessa](const QStringList& received) {
                         if (received.contains(QStringLiteral("--quick-access")))
                             quickAccess.toggle();
                         else
                             orvessa.reopen();
                     });
    SettingsView::setQuickAccessSectionFactory(
        [&quickAccess]() -> QWidget* { return new QuickAccessSettings(quickAccess); });
    orvessa.start();

    configureUpdater(orvessa, SoftwareUpdateController::shared());
    if (quickAccessAsked) QTimer::singleShot(0, &quickAccess, &QuickAccessController::toggle);
    const int code = QApplication::exec();
    quickAccess.stop();
    orvessa.setQuickAccess(nullptr);
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
