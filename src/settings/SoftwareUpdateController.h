/*
 * Declares the object that views bind to and the updater calls back. The owner fills the three
 * hooks and calls start() once; until then available and canCheckForUpdates are false and
 * checkForUpdates does nothing. After that the updater's signals and delegate calls keep the
 * properties current. The factory and the info dictionary can be passed in, which lets the class
 * run with another updater.
 */
#pragma once

#include "platform/InfoDictionary.h"
#include "platform/UpdaterController.h"
#include "platform/UpdaterDelegate.h"
#include "settings/UpdateConfiguration.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include <QMessageBox>

// The one update controller: starts the updater once with a checked configuration, publishes its state for
// the views and menus, answers the updater's questions and keeps the vault safe around an update.
class SoftwareUpdateController : public QObject, public UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates NOTIFY
                   automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
public:
    // Error domain of the refusal made by guardError.
    static constexpr const char* guardDomain = "cn.corvane.orvessa.updates";
    // Milliseconds between two looks at canRelaunch while a relaunch is held.
    static constexpr int relaunchPollMs = 500;

    // Makes the updater for a delegate; the default one is the application's own updater with its windows.
    using UpdaterFactory = std::function<std::unique_ptr<UpdaterController>(UpdaterDelegate* delegate)>;

    static SoftwareUpdateController& shared();
    // An empty factory is replaced by the default one. Nothing starts here; the updater is made in
    // start().
    explicit SoftwareUpdateController(UpdaterFactory factory = {}, InfoDictionary info = InfoDictionary::main(),
                                 QObject* parent = nullptr);
    ~SoftwareUpdateController() override;

    bool available() const { return m_available; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    QString statusText() const { return m_statusText; }

    // May a check run now? Called without a test for an empty function, as are the next two, so
    // each must always hold a callable. The defaults hold nothing back.
    std::function<bool()> canProceed = [] { return true; };
    // May the application restart now? Polled repeatedly during a hold, so it should be quick and
    // free of side effects.
    std::function<bool()> canRelaunch = [] { return true; };
    // Last step before the restart, run from relaunchStarting.
    std::function<void()> beforeRelaunch = [] {};

    // Null before start() and after a failed start.
    UpdaterController* controller() const { return m_controller.get(); }
    // Filled as soon as the settings pass their check, even if the updater then fails to start.
    const std::optional<UpdateConfiguration>& configuration() const { return m_configuration; }
    // Already false when the resume action runs, because the wait is ended first.
    bool relaunchWaiting() const { return m_relaunchTask != nullptr; }
    // The alert of a refused check, while it is shown.
    QMessageBox* busyAlert() const { return m_alert; }

    void start();
    // Copies both flags from the updater; without one they become false.
    void refreshState();
    void checkForUpdates();

    // The error checkPermission returns while canProceed says no.
    static UpdateError guardError();

    // Answers to the updater.
    std::optional<QString> feedAddress(UpdaterController& updater) override;
    QStringList extraFeedParameters(UpdaterController& updater, bool sendingSystemProfile) override;
    QStringList allowedProfileKeys(UpdaterController& updater) override;
    // No value permits the check; an error refuses it.
    std::optional<UpdateError> checkPermission(UpdaterController& updater, UpdateCheckKind kind) override;
    void updateFound(UpdaterController& updater, const UpdateItem& item) override;
    void noUpdateFound(UpdaterController& updater, const UpdateError& error) override;
    void installStarting(UpdaterController& updater, const UpdateItem& item) override;
    // Returning true takes over the duty to call resume later, so resume must not be empty.
    bool holdRelaunch(UpdaterController& updater, const UpdateItem& item, std::function<void()> resume) override;
    void relaunchStarting(UpdaterController& updater) override;
    void cycleFinished(UpdaterController& updater, UpdateCheckKind kind,
                       const std::optional<UpdateError>& error) override;

signals:
    void availableChanged();
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void statusTextChanged();

private:
    void setAvailable(bool value);
    void setCanCheckForUpdates(bool value);
    void setAutomaticallyChecksForUpdates(bool value);
    void setStatusText(const QString& text);
    void showBusyAlert();
    void cancelRelaunchTask();

    UpdaterFactory m_factory;
    InfoDictionary m_info;
    bool m_available = false;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = false;
    QString m_statusText;
    // Set only after startUpdater has succeeded; delegate calls during the start therefore use the
    // reference they are given.
    std::unique_ptr<UpdaterController> m_controller;
    std::optional<UpdateConfiguration> m_configuration;
    // Connections to the updater's signals, cut in the destructor.
    QList<QMetaObject::Connection> m_observations;
    // The relaunch waiting for canRelaunch: its poll timer and the updater's resume action.
    struct RelaunchWait;
    RelaunchWait* m_relaunchTask = nullptr;
    // Clears itself when the alert is closed and deleted.
    QPointer<QMessageBox> m_alert;
    // Stays true after a failure too, so start() works once per object.
    bool m_started = false;
};
