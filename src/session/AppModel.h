#pragma once

#include "session/BiometricClient.h"
#include "session/Clipboard.h"
#include "session/Preferences.h"
#include "session/SyncControlling.h"
#include "vault/Clock.h"
#include "vault/ItemList.h"
#include "vault/VaultContent.h"
#include "vault/VaultDisk.h"
#include "vault/VaultEnvelope.h"
#include "vault/VaultLock.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

struct ImportPreview;
class AppModel;

// The waits of the session; tests shorten them.
struct AppModelDurations {
    std::chrono::milliseconds notice{3000};
    std::chrono::milliseconds clipboard{30000};
    // From a saved change to the sync pass it asks for.
    std::chrono::milliseconds syncDebounce{1000};
};

// Builds the sync engine of a model for the folder that holds its vault file. The engine keeps
// only a weak reference (QPointer) to the model; the model owns the engine.
using SyncFactory = std::function<std::unique_ptr<SyncControlling>(AppModel& model, const QString& vaultFolder)>;

// Everything a model can be given at construction; each empty member takes the default.
struct AppModelOptions {
    // The vault file; nothing means the default location (AppModel::defaultStoragePath()).
    std::optional<QString> storagePath;
    // "Now"; nothing means the system clock.
    std::shared_ptr<const Clock> clock;
    // The general clipboard; nothing means a clipboard inside this process only. The application
    // passes SystemClipboard (src/platform).
    std::shared_ptr<Clipboard> clipboard;
    // The user defaults; nothing means SettingsPreferences() (the user's settings file).
    std::shared_ptr<Preferences> preferences;
    // Device unlock; nothing means a client for which biometrics are never available.
    std::shared_ptr<BiometricClient> biometrics;
    // The sync engine; nothing means sync that is never on. The application passes the cloud sync controller
    // (src/sync).
    SyncFactory makeSync;
    AppModelDurations durations;
};

// The outcome of decrypting a vault file or backup with a password.
namespace VaultSearch {
struct Prepared;
}

struct DecryptResult {
    VaultContent content;
    // The item list made ready for the search (unlockFileInBackground and the device unlock only).
    std::shared_ptr<VaultSearch::Prepared> prepared;
    QByteArray key;               // the derived 32-byte key
    VaultEnvelope envelope;       // salt, vault id and iteration count of the bytes
    std::optional<QString> error; // the failure's message; the other fields are then empty
};

// The session object: holds the unlocked vault and performs every vault operation. Lives on the
// main thread. Failures are published in `error`, successes in `notice`; nothing here throws.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(VaultContent content READ content NOTIFY contentChanged)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY unlockedChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY existsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(std::optional<QUuid> selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString filter READ filter NOTIFY filterChanged)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY biometricEnabledChanged)
    Q_PROPERTY(double lastActivity READ lastActivity WRITE setLastActivity NOTIFY lastActivityChanged)

public:
    // Makes a new content from values it holds; safe on any thread.
    using ContentBuild = std::function<VaultContent()>;

    static QString allItemsFilter() { return QStringLiteral("全部项目"); }
    static QString trashFilter() { return QStringLiteral("回收站"); }
    static QString uncategorized() { return QStringLiteral("未分类"); }
    static QString biometricEnabledKey() { return QStringLiteral("biometricEnabled"); }
    static QString deviceUnlockService() { return QStringLiteral("cn.corvane.orvessa.device-unlock.v2"); }
    // GenericDataLocation/cn.corvane.orvessa/vault.orvessavault
    static QString defaultStoragePath();
    // No items; the categories "个人生活", "工作办公", "开发工具"; the built-in types.
    static VaultContent startingContent();

    explicit AppModel(AppModelOptions options = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // Published state.
    const VaultContent& content() const { return m_content; }
    bool unlocked() const { return m_unlocked; }
    bool exists() const { return m_exists; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& notice() const { return m_notice; }
    const QString& query() const { return m_query; }
    const std::optional<QUuid>& selected() const { return m_selected; }
    const QString& filter() const { return m_filter; }
    bool biometricEnabled() const { return m_biometricEnabled; }
    double lastActivity() const { return m_lastActivity; }

    // Views assign these four.
    void setError(const std::optional<QString>& error);
    void setQuery(const QString& query);
    void setSelected(const std::optional<QUuid>& selected);
    void setLastActivity(double timestamp);
    // lastActivity := now.
    void recordActivity();

    // Other state.
    const VaultDisk& disk() const { return m_disk; }
    // The lock on the vault file that keeps other processes out. Taken by the first unlock, creation, restore or
    // write of the vault, and kept until the model is destroyed.
    const VaultLock& vaultLock() const { return *m_vaultLock; }
    SyncControlling& sync() { return *m_sync; }
    const SyncControlling& sync() const { return *m_sync; }
    BiometricClient& biometrics() { return *m_biometrics; }
    Preferences& preferences() { return *m_preferences; }
    const Clock& clock() const { return *m_clock; }
    const AppModelDurations& durations() const { return m_durations; }
    bool usesDefaultStorage() const { return m_usesDefaultStorage; }
    // Raised by every lock; work that began before a lock drops its outcome.
    int sessionGeneration() const { return m_sessionGeneration; }
    // Key material of the open vault (empty while locked).
    const QByteArray& key() const { return m_key; }
    const QByteArray& salt() const { return m_salt; }
    const std::optional<QUuid>& vaultID() const { return m_vaultID; }
    // Iteration count of the open vault; kept after a lock.
    quint32 iterations() const { return m_iterations; }

    // Notices and locking.
    void showNotice(const QString& text);
    void lock(bool clearClipboard);
    // The single write path: seals the whole content under the session's key, writes it with a
    // backup copy of the previous file, publishes it and schedules a sync. False on failure, and
    // without a message while a write runs in the background.
    bool persist(const VaultContent& content);
    // The same write with the sealing, the writing and the preparation of the item list on a worker thread. The
    // model is busy meanwhile: no other write starts, and a lock waits for the write to end. Refused (false,
    // without a message) while the model is busy. `written` runs after a successful write was published and
    // before the model stops being busy.
    QCoro::Task<bool> persistInBackground(VaultContent content, std::function<void()> written = {});
    // A write runs in the background.
    bool writing() const { return m_writing; }
    // Runs the action at once, or when the write that runs now has ended (after a lock asked for meanwhile).
    void afterWriting(std::function<void()> action);
    // Reading the vault file, decryptTask and the item list prepared for the search, on a worker thread.
    static QCoro::Task<DecryptResult> unlockFileInBackground(QString path, QString password);
    // Clears our copy from the clipboard when it is still there (quitting the application).
    void handleApplicationWillTerminate();

    // Creating and unlocking.
    QCoro::Task<> createVault(QString password, QString confirm);
    // Nothing on success and when the outcome was dropped; else the failure's message, stored in
    // `error` only with showError.
    QCoro::Task<std::optional<QString>> unlock(QString password, bool showError);
    // Decodes the envelope, derives the key and opens the vault. Safe on any thread.
    static DecryptResult decryptTask(const QByteArray& bytes, const QString& password);
    // decryptTask on a worker thread, awaited without blocking the event loop.
    static QCoro::Task<DecryptResult> decryptInBackground(QByteArray bytes, QString password);

    // Restoring from an exported backup.
    QCoro::Task<bool> restoreBackup(QByteArray backup, QString password);
    QCoro::Task<bool> restoreBackupIntoOpenVault(QByteArray backup, QString password);

    // Filters and derived lists.
    QStringList categoryOptions() const;
    QStringList customCategories() const;
    QString typeName(const VaultItem& item) const;
    QList<VaultItem> activeItems() const;
    bool matchesFilter(const VaultItem& item) const;
    ItemList visibleItems() const;
    // The items the sidebar filter keeps, in vault order, before the search.
    const ItemList& filteredItems() const;
    std::optional<VaultItem> selectedItem() const;
    VaultItem newItemDraft() const;
    void selectFilter(const QString& name);

    // Item operations and the clipboard.
    bool save(const VaultItem& item, const VaultItem& original, bool detectConflict);
    bool save(const VaultItem& item);
    // The same save with the write in the background (persistInBackground); the selection, filter, query and
    // notice change only once the file is written.
    QCoro::Task<bool> saveInBackground(VaultItem item, VaultItem original, bool detectConflict);
    void removeItem(const QUuid& id, bool permanently);
    void restoreItem(const QUuid& id);
    // The same with the write in the background (persistInBackground); false when it was refused or failed.
    QCoro::Task<bool> removeItemInBackground(QUuid id, bool permanently);
    QCoro::Task<bool> restoreItemInBackground(QUuid id);
    void copy(const QString& value, const QString& label);

    // Categories and item types.
    std::optional<QString> validatedCategoryName(const QString& proposed, const std::optional<QString>& excluding);
    bool addCategory(const QString& name);
    bool renameCategory(const QString& oldName, const QString& newName);
    bool deleteCategory(const QString& name, const QString& moveItemsTo);
    int itemCountInCategory(const QString& category) const;
    int itemCountOfType(const QString& typeID) const;
    bool addType(const QString& name, ItemKind kind);
    bool deleteType(const QString& id, const std::optional<QString>& migrateTo);
    // The same with the new content built, sealed and written on a worker (persistInBackground); the filter and the
    // notice change only once the file is written. False when refused, failed or refused as busy.
    QCoro::Task<bool> addCategoryInBackground(QString name);
    QCoro::Task<bool> renameCategoryInBackground(QString oldName, QString newName);
    QCoro::Task<bool> deleteCategoryInBackground(QString name, QString moveItemsTo);
    QCoro::Task<bool> addTypeInBackground(QString name, ItemKind kind);
    QCoro::Task<bool> deleteTypeInBackground(QString id, std::optional<QString> migrateTo);

    // Import.
    bool importItems(const ImportPreview& preview);
    // The same with the merge, the sealing and the writing on a worker.
    QCoro::Task<bool> importItemsInBackground(ImportPreview preview);

    // Device unlock.
    QCoro::Task<> enableBiometricUnlock();
    void disableBiometricUnlock();
    QCoro::Task<std::optional<QString>> unlockWithBiometrics(bool showError);
    QCoro::Task<> attemptAutomaticBiometricUnlock();
    // "faceid", "opticid" or "touchid".
    QString biometryIconName() const;
    bool automaticBiometricUnlockPending() const { return m_automaticBiometricUnlockPending; }
    void setAutomaticBiometricUnlockPending(bool pending) { m_automaticBiometricUnlockPending = pending; }
    bool biometricAuthenticationInProgress() const { return m_biometricAuthenticationInProgress; }
    bool biometricUnlockSceneIsActive() const { return m_biometricUnlockSceneIsActive; }
    void setBiometricUnlockSceneIsActive(bool active) { m_biometricUnlockSceneIsActive = active; }

    // For the sync engine, after it merged or adopted a vault.
    // content := the given content (already written to the vault file by the caller).
    void replaceContent(const VaultContent& content);
    // Opens (or replaces) the session on a vault the caller has just written: key material from
    // the key and the envelope, then content, unlocked and exists.
    void adoptVault(QByteArray key, const VaultEnvelope& envelope, const VaultContent& content);
    // Keeps the filter when it still names a sidebar entry (else "全部项目") and the selection
    // when it is still listed (else the first visible item).
    void reconcileFilterAndSelection();

signals:
    void contentChanged();
    void unlockedChanged();
    void existsChanged();
    void busyChanged();
    void errorChanged();
    void noticeChanged();
    void queryChanged();
    void selectedChanged();
    void filterChanged();
    void biometricEnabledChanged();
    void lastActivityChanged();
    // A lock of the open session begins: whatever shows or holds an item's text lets it go now, before the
    // session overwrites the decrypted content.
    void aboutToLock();

private:
    void setContent(const VaultContent& content);
    void setUnlocked(bool unlocked);
    void setExists(bool exists);
    void setBusy(bool busy);
    void setNotice(const std::optional<QString>& notice);
    void setFilter(const QString& filter);
    void setBiometricEnabled(bool enabled);
    void setKeyMaterial(QByteArray key, QByteArray salt, QUuid vaultID, quint32 iterations);
    void wipeKeyMaterial();
    void selectFirstVisible();
    // Validates the item and gives what builds the content that stores it (save(const VaultItem&)); nothing with
    // `error` set.
    std::optional<ContentBuild> contentSaving(const VaultItem& item, VaultItem& stored);
    // persistInBackground() with the content built on the worker as well. `continuing` lets an operation that
    // made the model busy itself (a restore that decrypted first) go on to its write.
    QCoro::Task<bool> persistBuilt(ContentBuild build, std::function<void()> written, bool continuing = false);
    // A change to the vault: what builds its content, and what follows once it is written.
    struct Change {
        ContentBuild build;
        std::function<void()> written;
    };
    // Writes the change at once (persist) or in the background (persistBuilt); false for nothing.
    bool apply(const std::optional<Change>& change);
    QCoro::Task<bool> applyInBackground(std::optional<Change> change);
    // Validate and describe each change; nothing with `error` set.
    std::optional<Change> categoryAdding(const QString& name);
    std::optional<Change> categoryRenaming(const QString& oldName, const QString& newName);
    std::optional<Change> categoryDeleting(const QString& name, const QString& moveItemsTo);
    std::optional<Change> typeAdding(const QString& name, ItemKind kind);
    std::optional<Change> typeDeleting(const QString& id, const std::optional<QString>& migrateTo);
    std::optional<Change> importing(const ImportPreview& preview);
    // The steps after a save's write succeeded.
    void savedItem(const VaultItem& stored);
    void beginWrite();
    void endWrite();
    // Publishes a content written in the background with its prepared list.
    void publishWritten(const VaultContent& content, std::shared_ptr<VaultSearch::Prepared> prepared);
    void clearOwnClipboardCopy();
    // Takes the vault's lock before a session reads the vault (throws FileSystemError when another process holds
    // it) and removes what a killed save left behind.
    void claimVault();
    // False, with `error` set, when another process holds the vault's lock.
    bool vaultIsFree();

    QString m_storagePath;
    bool m_usesDefaultStorage = true;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<Clipboard> m_clipboard;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<BiometricClient> m_biometrics;
    std::unique_ptr<SyncControlling> m_sync;
    AppModelDurations m_durations;
    std::shared_ptr<VaultLock> m_vaultLock;
    VaultDisk m_disk;

    VaultContent m_content;
    bool m_unlocked = false;
    bool m_exists = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    QString m_query;
    std::optional<QUuid> m_selected;
    QString m_filter;
    // The items the filter keeps, in vault order; made on first use after the content or the filter changed.
    mutable std::optional<ItemList> m_filtered;
    // The listed items for the filter and the query, made on first use after one of them or the content changed.
    mutable std::optional<ItemList> m_visible;
    bool m_biometricEnabled = false;
    double m_lastActivity = 0;

    QByteArray m_key;
    QByteArray m_salt;
    std::optional<QUuid> m_vaultID;
    quint32 m_iterations = 600000;
    int m_sessionGeneration = 0;
    QTimer m_noticeTimer;
    std::optional<qint64> m_clipboardChange;
    bool m_writing = false;
    // A lock asked for during a write, with its clearClipboard.
    std::optional<bool> m_lockAfterWrite;
    std::vector<std::function<void()>> m_afterWrite;
    // The last list prepared for the search; it lends the next preparation the names' collation keys.
    std::shared_ptr<const VaultSearch::Prepared> m_prepared;
    bool m_automaticBiometricUnlockPending = true;
    bool m_biometricAuthenticationInProgress = false;
    bool m_biometricUnlockSceneIsActive = false;
};
