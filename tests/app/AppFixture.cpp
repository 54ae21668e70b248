/*
 * Runs an AppModel on a vault and settings inside a temporary folder, with a fake device unlock
 * and a counting sync. The constructor gathers these in the options and moves them into the model.
 * The model's calls are coroutines, so the helpers start one and spin the event loop until the
 * model shows a result.
 */
#include "AppFixture.h"

#include "vault/VaultCrypto.h"

#include <QTest>
#include <qcoro/qcorotimer.h>

const QString kPassword = QStringLiteral("correct horse battery");

// A cancelled prompt is still counted but stores no key; its code -2 is what isCancellation looks
// for.
QCoro::Task<std::optional<BiometricError>> FakeBiometricClient::enable(QByteArray key, QUuid vaultID)
{
    ++prompts;
    if (cancelPrompts) co_return BiometricError{QStringLiteral("LocalAuthentication"), -2, QStringLiteral("取消")};
    keys.insert(vaultID, key);
    co_return std::nullopt;
}

QCoro::Task<BiometricKeyResult> FakeBiometricClient::loadKey(QUuid vaultID)
{
    ++prompts;
    BiometricKeyResult result;
    // Cancelling is tested before the key lookup, so it wins even when no key is stored.
    if (cancelPrompts) {
        result.error = BiometricError{QStringLiteral("LocalAuthentication"), -2, QStringLiteral("取消")};
    } else if (!keys.contains(vaultID)) {
        result.error = BiometricError::client(QStringLiteral("没有可用的设备解锁密钥。"));
    } else {
        result.key = keys.value(vaultID);
    }
    co_return result;
}

AppFixture::AppFixture(std::chrono::milliseconds notice)
{
    preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
    AppModelOptions options;
    options.storagePath = vaultPath();
    options.clipboard = clipboard;
    options.preferences = preferences;
    options.biometrics = biometrics;
    options.durations.notice = notice;
    // The factory writes through this pointer, so sync is set when the factory is called. The
    // model's side owns the object; the fixture only observes it.
    CountingSync** slot = &sync;
    options.makeSync = [slot](AppModel&, const QString&) {
        auto made = std::make_unique<CountingSync>();
        *slot = made.get();
        return made;
    };
    model = std::make_unique<AppModel>(std::move(options));
}

bool AppFixture::createVault(const QString& password)
{
    QCoro::Task<> task = model->createVault(password, password);
    Q_UNUSED(task);
    if (!QTest::qWaitFor([this] { return model->unlocked() || model->error(); }, 60000)) return false;
    // Read before locking, which ends the unlocked state.
    const bool ok = model->unlocked();
    model->lock(true);
    return ok;
}

bool AppFixture::unlock(const QString& password)
{
    QCoro::Task<std::optional<QString>> task = model->unlock(password, true);
    Q_UNUSED(task);
    // The wait also ends on an error, so the unlocked state is tested again.
    return QTest::qWaitFor([this] { return model->unlocked() || model->error(); }, 60000) && model->unlocked();
}

QByteArray makeBackup(const QString& password, const QString& itemName)
{
    VaultContent content = AppModel::startingContent();
    content.items.append(VaultItem(QUuid::createUuid(), itemName, QStringLiteral("me"), QStringLiteral("pw"), {}, {},
                                   QStringLiteral("未分类"), {}, ItemKind::login, std::nullopt));
    const QByteArray salt = VaultCrypto::randomBytes(32);
    // The same salt and count go to deriveKey and seal, so the file matches its key.
    const QByteArray key = VaultCrypto::deriveKey(password, salt, 600000);
    return VaultCrypto::seal(content, key, QUuid::createUuid(), 600000, salt);
}
