#pragma once

#include "session/AppModel.h"
#include "session/Preferences.h"

#include <QTemporaryDir>
#include <memory>

// Device unlock that succeeds or fails as the test says, counting its prompts.
class FakeBiometricClient final : public BiometricClient {
public:
    QString name = QStringLiteral("Touch ID");
    bool available = true;
    bool cancelPrompts = false;
    int prompts = 0;
    QHash<QUuid, QByteArray> keys;

    QString biometryName() const override { return name; }
    std::optional<QString> unavailableReason() const override
    {
        if (available) return std::nullopt;
        return QStringLiteral("此设备当前不能使用 Face ID 或 Touch ID，可继续使用主密码。");
    }
    QCoro::Task<std::optional<BiometricError>> enable(QByteArray key, QUuid vaultID) override;
    QCoro::Task<BiometricKeyResult> loadKey(QUuid vaultID) override;
    void removeKey(std::optional<QUuid> vaultID) override
    {
        if (vaultID) keys.remove(*vaultID);
        else keys.clear();
    }
    bool isCancellation(const BiometricError& error) const override { return error.code == -2; }
};

// Sync that only counts what the session and the views ask of it.
class CountingSync final : public SyncControlling {
public:
    int scheduled = 0;
    void scheduleSync() override { ++scheduled; }
    void suspend() override {}
    void pause() override {}
    bool running() const override { return false; }
};

// A session on a vault file in a temporary folder, with its own settings file and clipboard.
struct AppFixture {
    QTemporaryDir dir;
    std::shared_ptr<FakeBiometricClient> biometrics = std::make_shared<FakeBiometricClient>();
    std::shared_ptr<LocalClipboard> clipboard = std::make_shared<LocalClipboard>();
    std::shared_ptr<SettingsPreferences> preferences;
    CountingSync* sync = nullptr;
    std::unique_ptr<AppModel> model;

    explicit AppFixture(std::chrono::milliseconds notice = std::chrono::milliseconds(3000));
    QString vaultPath() const { return dir.filePath(QStringLiteral("vault/vault.orvessavault")); }
    // Creates a vault file under the password and locks again; false when creating failed.
    bool createVault(const QString& password);
    bool unlock(const QString& password);
};

// A sealed vault file made elsewhere, for restore tests.
QByteArray makeBackup(const QString& password, const QString& itemName);

extern const QString kPassword;
