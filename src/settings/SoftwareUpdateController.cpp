/*
 * Stands between the updater and the rest of the application. start() checks the configuration,
 * makes the updater and mirrors its state into properties; the updater then calls back through the
 * delegate methods, which turn its events into status text. The hooks canProceed and canRelaunch
 * decide whether a check or a relaunch may go on now. A refused check ends with an error or an
 * alert, while a refused relaunch is held and polled until it is allowed.
 */
#include "settings/SoftwareUpdateController.h"

#include "platform/Updater.h"
#include "settings/UpdateWindows.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

namespace {

const QString notChecked = QStringLiteral("尚未检查更新");
const QString startFailed = QStringLiteral("更新服务未能启动，请重新打开Orvessa后再试。");
// Also serves as a marker: cycleFinished compares the status with this text to see whether an
// event has replaced it.
const QString checking = QStringLiteral("正在检查更新…");

} // namespace

// A child of the controller, so a wait still pending goes away with it.
struct SoftwareUpdateController::RelaunchWait : QTimer {
    using QTimer::QTimer;
    std::function<void()> resume;
};

SoftwareUpdateController& SoftwareUpdateController::shared()
{
    // Created on first use and not deleted, so its destructor does not run during static cleanup
    // after the application object is gone.
    static SoftwareUpdateController* controller = new SoftwareUpdateController;
    return *controller;
}

SoftwareUpdateController::SoftwareUpdateController(UpdaterFactory factory, InfoDictionary info, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_info(std::move(info))
    , m_statusText(notChecked)
{
    if (!m_factory) {
        m_factory = [](UpdaterDelegate* delegate) -> std::unique_ptr<UpdaterController> {
            auto* windows = new UpdateWindows(UpdateWindows::installedVersionOfThisBuild());
            auto updater = std::make_unique<Updater>(delegate, windows, Updater::Options{});
            // destroyed comes from the QObject base destructor, after Updater's own destructor has
            // run, so the windows outlive the updater that uses them.
            QObject::connect(updater.get(), &QObject::destroyed, [windows] { delete windows; });
            return updater;
        };
    }
}

SoftwareUpdateController::~SoftwareUpdateController()
{
    // The updater is a member and dies after this body; its signals are cut first so that none
    // reaches a controller being torn down.
    for (const auto& connection : std::as_const(m_observations))
        disconnect(connection);
    // The alert has no parent, so nothing else deletes it if it is still open.
    if (m_alert) delete m_alert;
}

UpdateError SoftwareUpdateController::guardError()
{
    return UpdateError{
        QString::fromLatin1(guardDomain), 1, QStringLiteral("请等待密码库当前操作完成，再检查更新。"), {}};
}

void SoftwareUpdateController::start()
{
    if (m_started) return;
    // Set before the work, so a failed start is not tried again by a second call.
    m_started = true;
    try {
        // Must be filled before the updater starts, because feedAddress answers from it.
        m_configuration.emplace(m_info);
    } catch (const UpdateConfiguration::Issue&) {
        setStatusText(startFailed);
        return;
    }
    std::unique_ptr<UpdaterController> controller = m_factory(this);
    QString reason;
    // On failure the local pointer destroys the updater; m_controller stays null and available
    // stays false.
    if (!controller || !controller->startUpdater(&reason)) {
        setStatusText(startFailed);
        return;
    }
    m_controller = std::move(controller);
    // Defers the reading to the next turn of the event loop, after the updater has finished its
    // own change. Several signals may queue several refreshes, but the setters emit only for a
    // changed value.
    auto later = [this] { QTimer::singleShot(0, this, &SoftwareUpdateController::refreshState); };
    m_observations.append(connect(m_controller.get(), &UpdaterController::canCheckForUpdatesChanged, this, later));
    m_observations.append(
        connect(m_controller.get(), &UpdaterController::automaticallyChecksForUpdatesChanged, this, later));
    // Comes before refreshState, which allows no check while available is false.
    setAvailable(true);
    refreshState();
    // Without an earlier check the status text stays as it is.
    if (const auto last = m_controller->lastUpdateCheckDate()) {
        setStatusText(QStringLiteral("上次检查：") + QLocale().toString(last->toLocalTime(), QLocale::ShortFormat));
    }
}

void SoftwareUpdateController::refreshState()
{
    setCanCheckForUpdates(m_available && m_controller && m_controller->canCheckForUpdates());
    setAutomaticallyChecksForUpdates(m_controller ? m_controller->automaticallyChecksForUpdates() : false);
}

void SoftwareUpdateController::checkForUpdates()
{
    if (!m_canCheckForUpdates) return;
    // Asked here for a check the user starts; checkPermission asks the same hook when the updater
    // itself wants to know.
    if (canProceed()) {
        // Set before the call, so that an event reported during the check can replace it.
        setStatusText(checking);
        if (m_controller) m_controller->checkForUpdates();
        return;
    }
    setStatusText(QStringLiteral("请等待当前操作完成，再检查更新。"));
    showBusyAlert();
}

void SoftwareUpdateController::showBusyAlert()
{
    // A second refusal brings the open alert forward instead of stacking another.
    if (m_alert) {
        m_alert->raise();
        m_alert->activateWindow();
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("暂时无法检查更新"),
                                  QStringLiteral("暂时无法检查更新"));
    alert->setObjectName(QStringLiteral("updateBusyAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral("密码库正在处理或同步，请等待当前操作完成后再试。"));
    alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::ApplicationModal);
    // Closing deletes the alert and thereby clears the QPointer m_alert, so the next refusal
    // builds a new one.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = alert;
    alert->show();
    alert->raise();
    alert->activateWindow();
}

std::optional<QString> SoftwareUpdateController::feedAddress(UpdaterController&)
{
    if (!m_configuration) return std::nullopt;
    return m_configuration->feedURL();
}

QStringList SoftwareUpdateController::extraFeedParameters(UpdaterController&, bool)
{
    return {};
}

QStringList SoftwareUpdateController::allowedProfileKeys(UpdaterController&)
{
    return {};
}

std::optional<UpdateError> SoftwareUpdateController::checkPermission(UpdaterController&, UpdateCheckKind)
{
    if (canProceed()) return std::nullopt;
    return guardError();
}

void SoftwareUpdateController::updateFound(UpdaterController&, const UpdateItem& item)
{
    setStatusText(QStringLiteral("发现新版本 ") + item.displayVersion);
}

void SoftwareUpdateController::noUpdateFound(UpdaterController&, const UpdateError& error)
{
    const QVariant reason = error.userInfo.value(QString::fromLatin1(UpdateError::reasonKey));
    const int kind = reason.typeId();
    // Only a real number counts: an integer 1 or a double 1.0 gives "当前已是最新版本", while a missing
    // reason, the text "1" or the number 2 gives the other message.
    const bool number = kind == QMetaType::Int || kind == QMetaType::LongLong || kind == QMetaType::UInt ||
                        kind == QMetaType::ULongLong || kind == QMetaType::Double;
    setStatusText(number && reason.toDouble() == 1.0 ? QStringLiteral("当前已是最新版本")
                                                     : QStringLiteral("暂无适用于此电脑的新版本"));
}

void SoftwareUpdateController::installStarting(UpdaterController&, const UpdateItem&)
{
    setStatusText(QStringLiteral("正在安装更新，完成后将重新打开Orvessa…"));
}

bool SoftwareUpdateController::holdRelaunch(UpdaterController&, const UpdateItem&, std::function<void()> resume)
{
    // With false the updater goes on by itself and resume is not kept.
    if (canRelaunch()) return false;
    setStatusText(QStringLiteral("请先完成并关闭当前对话框，更新将自动继续。"));
    // A new hold replaces the earlier one, whose resume action is dropped without being called.
    cancelRelaunchTask();
    auto* waiting = new RelaunchWait(this);
    waiting->setObjectName(QStringLiteral("relaunchWait"));
    waiting->resume = std::move(resume);
    waiting->setInterval(relaunchPollMs);
    auto check = [this, waiting] {
        // A check left over from a replaced or cancelled wait must do nothing.
        if (m_relaunchTask != waiting) return;
        if (!canRelaunch()) {
            // The first check comes from the zero timer below; polling begins only if that one
            // fails. A dialog closed after 1.2 s is thus noticed at about 1.5 s.
            if (!waiting->isActive()) waiting->start();
            return;
        }
        // The action is moved out and the wait ended before the call, so resume may lead to
        // another holdRelaunch without meeting the old state.
        std::function<void()> resume = std::move(waiting->resume);
        cancelRelaunchTask();
        resume();
    };
    connect(waiting, &QTimer::timeout, this, check);
    m_relaunchTask = waiting;
    // Even if the way is free at once, resume runs after this method has returned true, not inside
    // it.
    QTimer::singleShot(0, waiting, check);
    return true;
}

void SoftwareUpdateController::cancelRelaunchTask()
{
    if (!m_relaunchTask) return;
    m_relaunchTask->stop();
    // Deleted later because this can run inside the timer's own timeout handler.
    m_relaunchTask->deleteLater();
    m_relaunchTask = nullptr;
}

void SoftwareUpdateController::relaunchStarting(UpdaterController&)
{
    beforeRelaunch();
}

void SoftwareUpdateController::cycleFinished(UpdaterController&, UpdateCheckKind, const std::optional<UpdateError>& error)
{
    // No update and a cancelled installation arrive as errors too, but are normal ends and keep
    // the text set earlier.
    if (error && !error->isUpdater(UpdateError::noUpdate) && !error->isUpdater(UpdateError::installationCancelled)) {
        setStatusText(QStringLiteral("检查或下载失败，请检查网络后重试。"));
        refreshState();
        return;
    }
    // Replaces the text only if no event did: after updateFound the found version stays visible.
    if (m_statusText == checking) setStatusText(QStringLiteral("本次检查已结束"));
    refreshState();
}

// Like the other setters, it stores the value before emitting, so slots read the new one, and an
// equal value emits nothing.
void SoftwareUpdateController::setAvailable(bool value)
{
    if (m_available == value) return;
    m_available = value;
    emit availableChanged();
}

void SoftwareUpdateController::setCanCheckForUpdates(bool value)
{
    if (m_canCheckForUpdates == value) return;
    m_canCheckForUpdates = value;
    emit canCheckForUpdatesChanged();
}

void SoftwareUpdateController::setAutomaticallyChecksForUpdates(bool value)
{
    if (m_automaticallyChecksForUpdates == value) return;
    m_automaticallyChecksForUpdates = value;
    emit automaticallyChecksForUpdatesChanged();
}

void SoftwareUpdateController::setStatusText(const QString& text)
{
    if (m_statusText == text) return;
    m_statusText = text;
    emit statusTextChanged();
}
