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
        return QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。");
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
    // Unlocks with the password, turns device unlock on and locks again; the automatic device prompt that follows
    // is dismissed. False when a step failed.
    bool lockWithDeviceUnlock(const QString& password);
};

// A sealed vault file made elsewhere, for restore tests.
QByteArray makeBackup(const QString& password, const QString& itemName);

// Creates a vault file under the password on the model's storage path; true once its session is open.
bool createVaultAndOpen(AppModel& model, const QString& password);
// The same, locked again afterwards; false when creating failed.
bool createVaultAndLock(AppModel& model, const QString& password);
// Seals the content under the key and salt into the vault file at path and opens the model's session on it, as an
// unlock would, without deriving the key.
void openSealedVault(AppModel& model, const QString& path, const QByteArray& key, const QByteArray& salt,
                     const VaultContent& content, const QUuid& vaultID = QUuid::createUuid());

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QTest>
#include <qcoro/qcorotimer.h>

inline const QString kPassword = QStringLiteral("correct horse battery");

inline QCoro::Task<std::optional<BiometricError>> FakeBiometricClient::enable(QByteArray key, QUuid vaultID)
{
    ++prompts;
    if (cancelPrompts) co_return BiometricError{QStringLiteral("LocalAuthentication"), -2, QStringLiteral("取消")};
    keys.insert(vaultID, key);
    co_return std::nullopt;
}

inline QCoro::Task<BiometricKeyResult> FakeBiometricClient::loadKey(QUuid vaultID)
{
    ++prompts;
    BiometricKeyResult result;
    if (cancelPrompts) {
        result.error = BiometricError{QStringLiteral("LocalAuthentication"), -2, QStringLiteral("取消")};
    } else if (!keys.contains(vaultID)) {
        result.error = BiometricError::client(QStringLiteral("没有可用的设备解锁密钥。"));
    } else {
        result.key = keys.value(vaultID);
    }
    co_return result;
}

inline AppFixture::AppFixture(std::chrono::milliseconds notice)
{
    preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
    AppModelOptions options;
    options.storagePath = vaultPath();
    options.clipboard = clipboard;
    options.preferences = preferences;
    options.biometrics = biometrics;
    options.durations.notice = notice;
    CountingSync** slot = &sync;
    options.makeSync = [slot](AppModel&, const QString&) {
        auto made = std::make_unique<CountingSync>();
        *slot = made.get();
        return made;
    };
    model = std::make_unique<AppModel>(std::move(options));
}

inline bool createVaultAndOpen(AppModel& model, const QString& password)
{
    QCoro::Task<> task = model.createVault(password, password);
    Q_UNUSED(task);
    return QTest::qWaitFor([&model] { return model.unlocked() || model.error(); }, 60000) && model.unlocked();
}

inline bool createVaultAndLock(AppModel& model, const QString& password)
{
    const bool ok = createVaultAndOpen(model, password);
    model.lock(true);
    return ok;
}

inline void openSealedVault(AppModel& model, const QString& path, const QByteArray& key, const QByteArray& salt,
                            const VaultContent& content, const QUuid& vaultID)
{
    const QByteArray bytes = VaultCrypto::seal(content, key, vaultID, VaultCrypto::defaultIterations, salt);
    VaultDisk(path).write(bytes, false);
    model.adoptVault(key, VaultCrypto::decodeEnvelope(bytes), content);
}

inline bool AppFixture::createVault(const QString& password)
{
    return createVaultAndLock(*model, password);
}

inline bool AppFixture::unlock(const QString& password)
{
    QCoro::Task<std::optional<QString>> task = model->unlock(password, true);
    Q_UNUSED(task);
    return QTest::qWaitFor([this] { return model->unlocked() || model->error(); }, 60000) && model->unlocked();
}

inline bool AppFixture::lockWithDeviceUnlock(const QString& password)
{
    if (!unlock(password)) return false;
    QCoro::Task<> enabling = model->enableBiometricUnlock();
    if (!QTest::qWaitFor([this] { return model->biometricEnabled(); }, 5000)) return false;
    model->lock(true);
    biometrics->cancelPrompts = true;
    return true;
}

inline QByteArray makeBackup(const QString& password, const QString& itemName)
{
    VaultContent content = AppModel::startingContent();
    content.items.append(VaultItem(QUuid::createUuid(), itemName, QStringLiteral("me"), QStringLiteral("pw"), {}, {},
                                   QStringLiteral("未分类"), {}, ItemKind::login, std::nullopt));
    const QByteArray salt = VaultCrypto::randomBytes(32);
    const QByteArray key = VaultCrypto::deriveKey(password, salt, 600000);
    return VaultCrypto::seal(content, key, QUuid::createUuid(), 600000, salt);
}
