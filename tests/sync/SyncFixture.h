#pragma once

#include "session/AppModel.h"
#include "session/Preferences.h"
#include "sync/CloudVaultError.h"
#include "sync/CloudVaultTransport.h"
#include "sync/VaultSyncController.h"
#include "vault/VaultCrypto.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

// The key every test vault of this process is sealed with, derived once from its password.
struct TestVaultKey {
    static QString password() { return QStringLiteral("correct horse battery staple"); }
    static const QByteArray& salt();
    static const QByteArray& key();
};

// A cloud store in memory that several fake transports (devices) share. Versions are "v1", "v2", ...
struct FakeCloudStore {
    std::optional<QByteArray> bytes;
    int version = 0;
    int saves = 0;
    // Revisions kept beside the current one after concurrent saves, and the one they diverged from; an upload
    // ends them.
    QList<QByteArray> conflicts;
    std::optional<QByteArray> ancestor;

    QString versionText() const { return QStringLiteral("v") + QString::number(version); }
    void put(const QByteArray& b)
    {
        bytes = b;
        ++version;
    }
};

// A transport over a FakeCloudStore that answers on a later turn of the event loop, like a network would.
// `before` runs just before an operation answers ("account", "download", "upload"), while the caller waits: a test
// uses it to lock the model, change the account, save an edit, move the store on or ask for another pass.
class FakeTransport final : public CloudVaultTransport {
public:
    FakeTransport(std::shared_ptr<FakeCloudStore> store, QString account)
        : store(std::move(store))
        , account(std::move(account))
    {
    }

    QCoro::Task<QString> accountIdentifier() override;
    QCoro::Task<std::optional<CloudSnapshot>> download() override;
    QCoro::Task<void> upload(QByteArray bytes, std::optional<QString> expectedVersion) override;

    int calls(const QString& operation) const { return counts.value(operation); }

    std::shared_ptr<FakeCloudStore> store;
    QString account;
    std::function<void(const QString& operation)> before;
    // Failures the next calls of an operation throw, in order.
    QHash<QString, QList<std::exception_ptr>> failures;
    QHash<QString, int> counts;
    QList<std::optional<QString>> expectedVersions;

private:
    QCoro::Task<> answer(QString operation);
    std::optional<QString> m_lastVersion;
};

// One device: its own vault folder, user defaults and session with the real sync controller over the given
// transport.
class SyncDevice {
public:
    explicit SyncDevice(std::shared_ptr<CloudVaultTransport> transport,
                        std::chrono::milliseconds debounce = std::chrono::milliseconds(50));
    ~SyncDevice();

    QString folder() const { return dir.path() + QStringLiteral("/vault"); }
    QString vaultPath() const { return folder() + QStringLiteral("/vault.orvessavault"); }
    QString checkpointPath() const { return folder() + QStringLiteral("/sync-state.json"); }
    int backupCount() const;

    // Builds (or rebuilds, as at a relaunch) the session on this device's folder.
    AppModel& rebuild();
    AppModel& model() { return *m_model; }
    VaultSyncController& sync() { return *VaultSyncController::of(*m_model); }

    // Writes a vault file sealed with TestVaultKey and opens the session on it without a derivation.
    void openVault(const VaultContent& content, const QUuid& vaultID);
    // Opens the session on this device's vault file with TestVaultKey, without a derivation.
    void reopen();
    QByteArray fileBytes() const;
    VaultContent contentOnDisk() const;

    // Adds, edits and deletes through the session; each returns the item as saved.
    VaultItem add(const QString& name, const QString& notes = {});
    VaultItem edit(const QUuid& id, const std::function<void(VaultItem&)>& change);
    std::optional<VaultItem> item(const QUuid& id) const;

    QTemporaryDir dir;
    std::shared_ptr<SettingsPreferences> preferences;
    std::shared_ptr<CloudVaultTransport> transport;
    std::chrono::milliseconds debounce;

private:
    std::unique_ptr<AppModel> m_model;
};

// Runs a pass (or any sync task) to its end.
void runToEnd(QCoro::Task<> task);
bool runToEnd(QCoro::Task<bool> task);

// Content for fixtures.
VaultItem makeItem(const QString& name, const QString& notes = {});
VaultContent contentWith(const QList<VaultItem>& items);
QByteArray sealed(const VaultContent& content, const QUuid& vaultID);
// Items by name (conflict copies carry the suffix), for readable checks.
QStringList itemNames(const VaultContent& content);
