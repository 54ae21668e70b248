#pragma once

#include "session/AppModel.h"
#include "session/SyncControlling.h"
#include "sync/CloudSnapshot.h"
#include "sync/CloudVaultTransport.h"
#include "sync/SyncCheckpoint.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class Clock;
class Preferences;

// Keeps the vault file of this device and the one vault record of the user's cloud database in step. Owned by
// the session object (AppModel), which it refers back to weakly; lives on the main thread. Every flow records
// `generation` when it starts and, after each wait, goes on only while it is unchanged; `running` keeps flows
// from overlapping. Failures are published in `error` and `status`; nothing here throws to its callers.
class VaultSyncController : public QObject, public SyncControlling {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(std::optional<double> lastSync READ lastSync NOTIFY lastSyncChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(
        bool needsCloudPassword READ needsCloudPassword WRITE setNeedsCloudPassword NOTIFY needsCloudPasswordChanged)

public:
    static constexpr std::chrono::milliseconds defaultDebounce{1000};
    static QString checkpointFileName() { return QStringLiteral("sync-state.json"); }
    // "sync-paused-" followed by the lowercase hex SHA-256 of the folder's path.
    static QString pauseKeyFor(const QString& directory);

    // The vault folder, the cloud access, the user defaults holding the pause flag and "now". Loads the
    // checkpoint; an unusable one leaves sync off without a message.
    VaultSyncController(const QString& directory, std::shared_ptr<CloudVaultTransport> transport,
                        Preferences& preferences, const Clock& clock,
                        std::chrono::milliseconds debounce = defaultDebounce, QObject* parent = nullptr);
    ~VaultSyncController() override;

    // The engine the application hands to a model (AppModelOptions::makeSync): a controller for the model's vault
    // folder over `transport`, using the model's user defaults, clock and sync debounce, referring back to it weakly.
    static SyncFactory factory(std::shared_ptr<CloudVaultTransport> transport);
    // The controller of a model, or nothing when the model runs another sync engine.
    static VaultSyncController* of(AppModel& model);

    AppModel* model() const { return m_model.data(); }
    void setModel(AppModel* model) { m_model = model; }

    // Published state.
    bool enabled() const { return m_enabled; }
    bool running() const override { return m_running; }
    const QString& status() const { return m_status; }
    const std::optional<double>& lastSync() const { return m_lastSync; }
    const std::optional<QString>& error() const { return m_error; }
    bool needsCloudPassword() const { return m_needsCloudPassword; }
    // The sync views and the quick-access controller assign these.
    void setStatus(const QString& status);
    void setError(const std::optional<QString>& error);
    void setNeedsCloudPassword(bool needs);

    // Other state.
    CloudVaultTransport& transport() { return *m_transport; }
    const QString& checkpointPath() const { return m_checkpointPath; }
    const QString& pauseKey() const { return m_pauseKey; }
    const std::optional<SyncCheckpoint>& checkpoint() const { return m_checkpoint; }
    int generation() const { return m_generation; }
    bool hasPending() const { return m_pending.has_value(); }

    // Scheduling and stopping.
    void scheduleSync() override;
    void suspend() override;
    void pause() override;

    // One sync pass; never fails (outcomes go to the published state).
    QCoro::Task<> syncNow();

    // Connecting this device: sync is switched on by the first upload or a merge with the cloud vault, or waits
    // for the cloud vault's master password.
    QCoro::Task<> enable();
    void cancelCloudPassword();
    // True when the device now uses the cloud vault; false keeps the password sheet open (with `error` set, unless
    // refused at its guards).
    QCoro::Task<bool> connectWithCloudPassword(QString password);

    // Writes the checkpoint file atomically, owner-only, creating the folder 0700. Throws FileSystemError.
    void writeCheckpoint(const SyncCheckpoint& checkpoint) const;
    // Merges the cloud copy into the open session against the baseline, writes the vault file (with a backup copy)
    // when its bytes change and hands the result to the session. Returns the bytes both sides must now hold.
    // Throws VaultError, CloudVaultError::differentVault, JsonWriteError or FileSystemError.
    QByteArray mergeRemote(const QByteArray& remote, const std::optional<QByteArray>& baseline, AppModel& model);
    // The same for a whole snapshot: revisions that the store keeps in conflict with the cloud copy are merged into
    // it first, in their order, against the revision they diverged from (when known); those of another vault are
    // left out.
    QByteArray mergeRemote(const CloudSnapshot& snapshot, const std::optional<QByteArray>& baseline, AppModel& model);
    // Records the agreed bytes as the new baseline and switches sync on. Throws FileSystemError.
    void recordBaseline(const QByteArray& bytes, const QString& account);
    // Makes the session the cloud vault, keeping the local items by merging them in. Throws VaultError,
    // JsonWriteError or FileSystemError; on failure the session is as it was.
    void adoptCloudVault(const QByteArray& remote, QByteArray key, AppModel& model);
    // The text shown for a failure.
    static QString message(std::exception_ptr error);

signals:
    void enabledChanged();
    void runningChanged();
    void statusChanged();
    void lastSyncChanged();
    void errorChanged();
    void needsCloudPasswordChanged();

private:
    struct Cancellation {
        bool cancelled = false;
    };
    struct Flow;
    struct Outcome;

    void setEnabled(bool enabled);
    void setRunning(bool running);
    void setLastSync(const std::optional<double>& date);
    void runScheduled();

    // The checkpoint store (VaultSyncCheckpoint.cpp).
    void loadCheckpoint();
    void advanceBaseline(const Flow& flow);

    // Bookkeeping of every flow.
    bool isCurrent(const Flow& flow) const;
    // Current, with its session still there (and, for a pass, still unlocked).
    bool goesOn(const Flow& flow) const;
    void startFlow(Flow& flow, const QString& shownWhileRunning);
    void settleFlow(const Flow& flow, const Outcome& outcome, const QString& shownWhileRunning,
                    const QString& shownOnFailure);
    void finishFlow();

    // The steps the pass and the connects share (VaultSyncFlow.cpp). Each returns the outcome that ends the flow
    // early, or nothing to go on.
    QCoro::Task<std::optional<Outcome>> askAccount(QString& account);
    QCoro::Task<std::optional<Outcome>> confirmAccount(const Flow& flow);
    QCoro::Task<std::optional<Outcome>> download(Flow& flow, std::optional<CloudSnapshot>& snapshot);
    QCoro::Task<std::optional<Outcome>> fetchCloud(Flow& flow, std::optional<CloudSnapshot>& snapshot);

    // The sync pass (VaultSyncPass.cpp).
    QCoro::Task<> runPass(std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<Outcome> passBody(Flow& flow);

    // Connecting this device (VaultSyncConnect.cpp).
    QCoro::Task<Outcome> connectBody(Flow& flow);
    // Waits while the session is busy (a save under way writes the vault file); false when the flow is no longer
    // current or the session is gone.
    QCoro::Task<bool> untilSessionIdle(Flow& flow);
    QCoro::Task<Outcome> passwordConnectBody(Flow& flow, QString password, std::optional<SyncCheckpoint>& remembered,
                                             bool& rememberedEnabled);

    // The vault file of the model; one larger than a sealed vault can be is not a vault. Throws VaultError or
    // FileSystemError.
    static QByteArray readVaultFile(const AppModel& model);

    QPointer<AppModel> m_model;
    bool m_enabled = false;
    bool m_running = false;
    QString m_status;
    std::optional<double> m_lastSync;
    std::optional<QString> m_error;
    bool m_needsCloudPassword = false;

    std::shared_ptr<CloudVaultTransport> m_transport;
    Preferences& m_preferences;
    const Clock& m_clock;
    QString m_directory;
    QString m_checkpointPath;
    QString m_pauseKey;
    std::optional<SyncCheckpoint> m_checkpoint;
    struct Pending {
        CloudSnapshot snapshot;
        QString account;
    };
    std::optional<Pending> m_pending;
    std::shared_ptr<Cancellation> m_scheduled;
    QTimer m_debounce;
    int m_generation = 0;
    // A pass asked for while another flow ran; it runs once that flow has ended.
    bool m_followUpRequested = false;
};
