/*
 * Fakes and a harness that put an AppModel on a real vault file in a temporary folder. The harness
 * shares its clock, clipboard, preferences and biometric client with the model through the
 * options, so a test can steer them from outside. Opening a vault seals content under one fixed
 * key, writes the file and hands the model the same key and envelope. The sync pointer is filled
 * when the model calls the factory in its options.
 */
#include "SessionFixture.h"

#include "vault/VaultDisk.h"

#include <QDir>

QCoro::Task<std::optional<BiometricError>> FakeBiometricClient::enable(QByteArray key, QUuid vaultID) {
    ++prompts;
    // A failure is used up by one prompt: it is copied out before the reset, so the next prompt
    // works on the stored keys again.
    if (nextFailure) {
        std::optional<BiometricError> failure = nextFailure;
        nextFailure.reset();
        co_return failure;
    }
    stored.insert(vaultID, key);
    co_return std::nullopt;
}

QCoro::Task<BiometricKeyResult> FakeBiometricClient::loadKey(QUuid vaultID) {
    ++prompts;
    if (nextFailure) {
        BiometricKeyResult r{QByteArray(), nextFailure};
        nextFailure.reset();
        co_return r;
    }
    if (!stored.contains(vaultID))
        co_return BiometricKeyResult{
            QByteArray(),
            BiometricError{
                BiometricError::clientDomain(), -25300,
                QStringLiteral("设备解锁凭据已失效或认证未完成。请使用主密码解锁，并在设置中重新开启生物识别。")}};
    co_return BiometricKeyResult{stored.value(vaultID), std::nullopt};
}

void FakeBiometricClient::removeKey(std::optional<QUuid> vaultID) {
    if (vaultID)
        stored.remove(*vaultID);
    else
        stored.clear();
}

const QByteArray& TestKey::salt() {
    static const QByteArray s = QByteArray(32, '\x5a');
    return s;
}

const QByteArray& TestKey::key() {
    // Uses the salt and iteration count that openWith passes to seal, so this key and password()
    // open the same files.
    static const QByteArray k = VaultCrypto::deriveKey(password(), salt(), VaultCrypto::defaultIterations);
    return k;
}

SessionHarness::SessionHarness(AppModelDurations durations) {
    // Set before makeModel, because options() copies the pointer into the model's options.
    preferences = std::make_shared<SettingsPreferences>(dir.path() + QStringLiteral("/settings.ini"));
    makeModel(durations);
}

SessionHarness::~SessionHarness() {
    model.reset();
}

int SessionHarness::backupCount() const {
    return int(QDir(backupFolder()).entryList(QDir::Files).size());
}

AppModelOptions SessionHarness::options(AppModelDurations durations) {
    AppModelOptions o;
    o.storagePath = vaultPath();
    o.clock = clock;
    o.clipboard = clipboard;
    o.preferences = preferences;
    o.biometrics = biometrics;
    o.durations = durations;
    o.makeSync = [this](AppModel&, const QString&) {
        auto s = std::make_unique<RecordingSync>();
        // Keeps a plain pointer before ownership moves to the caller; a rebuilt model that calls
        // this again replaces it.
        sync = s.get();
        return s;
    };
    return o;
}

AppModel& SessionHarness::makeModel(AppModelDurations durations) {
    // The old model goes first, so two models are never on the same vault file.
    model.reset();
    model = std::make_unique<AppModel>(options(durations));
    return *model;
}

void SessionHarness::openWith(const VaultContent& content, const QUuid& vaultID) {
    const QByteArray bytes =
        VaultCrypto::seal(content, TestKey::key(), vaultID, VaultCrypto::defaultIterations, TestKey::salt());
    VaultDisk(vaultPath()).write(bytes, false);
    model->adoptVault(TestKey::key(), VaultCrypto::decodeEnvelope(bytes), content);
    // Forgets calls made while opening, so a test counts only its own.
    sync->calls.clear();
}

QByteArray SessionHarness::fileBytes() const {
    return VaultDisk(vaultPath()).read();
}

VaultContent SessionHarness::contentOnDisk() const {
    return VaultCrypto::open(fileBytes(), TestKey::key());
}

VaultItem makeItem(const QString& name, const QString& username, const QString& website, const QString& category,
                   ItemKind kind) {
    static FakeClock clock;
    return VaultItem(QUuid::createUuid(), name, username, QStringLiteral("secret"), website, QString(), category,
                     QString(), kind, std::nullopt, clock);
}

VaultContent contentWith(const QList<VaultItem>& items) {
    VaultContent c = AppModel::startingContent();
    c.items = items;
    return c;
}
