#pragma once

#include "session/AppModel.h"
#include "vault/VaultCrypto.h"

#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

// A clock the test moves by hand.
class FakeClock final : public Clock {
public:
    double now() const override { return m_now; }
    void advance(double seconds) { m_now += seconds; }
    void set(double t) { m_now = t; }

private:
    double m_now = 800000000.0;
};

// Records the session's calls into its sync engine.
class RecordingSync final : public SyncControlling {
public:
    void scheduleSync() override { calls.append(QStringLiteral("schedule")); }
    void suspend() override { calls.append(QStringLiteral("suspend")); }
    void pause() override { calls.append(QStringLiteral("pause")); }
    bool running() const override { return isRunning; }
    int count(const QString& call) const { return int(calls.count(call)); }

    QStringList calls;
    bool isRunning = false;
};

// Device unlock whose prompt the test answers.
class FakeBiometricClient final : public BiometricClient {
public:
    QString biometryName() const override { return name; }
    std::optional<QString> unavailableReason() const override { return unavailable; }
    QCoro::Task<std::optional<BiometricError>> enable(QByteArray key, QUuid vaultID) override;
    QCoro::Task<BiometricKeyResult> loadKey(QUuid vaultID) override;
    void removeKey(std::optional<QUuid> vaultID) override;
    bool isCancellation(const BiometricError& error) const override {
        return error.domain == QLatin1String("Prompt") && error.code == -2;
    }

    QString name = QStringLiteral("Touch ID");
    std::optional<QString> unavailable;
    std::optional<BiometricError> nextFailure; // the answer of the next prompt
    QHash<QUuid, QByteArray> stored;
    int prompts = 0;
};

// The key and salt every test vault of this process is sealed with (derived once).
struct TestKey {
    static QString password() { return QStringLiteral("correct horse battery staple"); }
    static const QByteArray& salt();
    static const QByteArray& key();
};

// A model on a vault file in a temporary folder, with a fake clock, clipboard, biometrics and sync.
class SessionHarness {
public:
    explicit SessionHarness(AppModelDurations durations = {});
    ~SessionHarness();

    QString vaultPath() const { return dir.path() + QStringLiteral("/vault/vault.orvessavault"); }
    QString backupFolder() const { return dir.path() + QStringLiteral("/vault/Backups"); }
    int backupCount() const;
    AppModelOptions options(AppModelDurations durations = {});
    // Builds (or rebuilds) the model on the vault path.
    AppModel& makeModel(AppModelDurations durations = {});

    // Writes a vault file sealed with TestKey and opens the model on it without a derivation.
    void openWith(const VaultContent& content, const QUuid& vaultID = QUuid::createUuid());
    // The vault file opened with TestKey (fails the test when it does not open).
    VaultContent contentOnDisk() const;
    QByteArray fileBytes() const;

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<LocalClipboard> clipboard = std::make_shared<LocalClipboard>();
    std::shared_ptr<SettingsPreferences> preferences;
    std::shared_ptr<FakeBiometricClient> biometrics = std::make_shared<FakeBiometricClient>();
    RecordingSync* sync = nullptr; // owned by the model
    std::unique_ptr<AppModel> model;
};

// Items for fixtures.
VaultItem makeItem(const QString& name, const QString& username = {}, const QString& website = {},
                   const QString& category = QStringLiteral("个人生活"), ItemKind kind = ItemKind::login);
VaultContent contentWith(const QList<VaultItem>& items);

// Waits for a task while the event loop runs.
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<>&& task) {
    QCoro::waitFor(std::move(task));
}
