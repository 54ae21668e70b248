/*
 * Guards a vault's unlock key with a fingerprint check and keeps it in the desktop keyring. enable
 * and loadKey take the same path: ask whether fingerprints can be used, wait for a match, read the
 * enrolled fingers, then hand the keyring work to m_storeQueue and resume with its status.
 * removeKey uses the same queue but asks for no fingerprint. Because that queue has one thread,
 * blocking keyring calls stay off the caller's thread and a later call sees the effect of an
 * earlier one.
 */
#include "platform/SystemBiometricClient.h"

#include "vault/VaultText.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString loadFailedMessage =
    QStringLiteral("设备解锁凭据已失效或认证未完成。请使用主密码解锁，并在设置中重新开启生物识别。");

// A failed read carries the key store's status as its code.
BiometricError loadFailure(int status)
{
    return BiometricError{BiometricError::clientDomain(), status, loadFailedMessage};
}

// Store, lookup and remove must all use this one spelling, upper case without braces, or a stored
// key would not be found again.
QString accountOf(const QUuid& vaultID)
{
    return vaultID.toString(QUuid::WithoutBraces).toUpper();
}

// The set of enrolled fingers the key was stored under; a changed set makes the key unreadable.
QMap<QString, QString> enrolledAttribute(const QStringList& fingers)
{
    // Gives one string such as "a,b" for the fingers a and b. The lookup compares the whole
    // string, so the order of the list counts as well as its contents.
    return {{QStringLiteral("enrolled"), fingers.join(QLatin1Char(','))}};
}

} // namespace

SystemBiometricClient::SystemBiometricClient(QString service, FingerprintAuthenticator* authenticator)
    : m_store(std::move(service)), m_authenticator(authenticator), m_storeQueue(std::make_unique<QThreadPool>())
{
    // Only an authenticator made here is owned; one that was passed in stays the caller's and must
    // outlive this client.
    if (!m_authenticator) {
        m_ownAuthenticator = std::make_unique<FingerprintAuthenticator>();
        m_authenticator = m_ownAuthenticator.get();
    }
    m_storeQueue->setMaxThreadCount(1);
}

SystemBiometricClient::~SystemBiometricClient()
{
    // Lets queued calls finish first, so a removal asked for just before destruction still takes
    // place.
    m_storeQueue->waitForDone();
}

void SystemBiometricClient::waitForStore()
{
    m_storeQueue->waitForDone();
}

BiometricError SystemBiometricClient::makeError(const QString& message)
{
    return BiometricError::client(message);
}

QString SystemBiometricClient::biometryName() const
{
    return QStringLiteral("生物识别");
}

std::optional<QString> SystemBiometricClient::unavailableReason() const
{
    // enable and loadKey ask this before they prompt, so the user is not asked for a finger that
    // cannot be checked.
    switch (m_authenticator->state().availability) {
    case FingerprintAuthenticator::Availability::available:
        return std::nullopt;
    case FingerprintAuthenticator::Availability::notEnrolled:
        return QStringLiteral("请先在系统设置中录入指纹。");
    default:
        return QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。");
    }
}

QCoro::Task<std::optional<BiometricError>> SystemBiometricClient::enable(QByteArray key, QUuid vaultID)
{
    if (const auto reason = unavailableReason()) {
        VaultText::wipe(key);
        co_return makeError(*reason);
    }
    const QString prompt = QStringLiteral("启用Orvessa") + biometryName() + QStringLiteral("解锁");
    auto verifying = m_authenticator->verify(prompt);
    const std::optional<BiometricError> refused = co_await std::move(verifying);
    if (refused) {
        VaultText::wipe(key);
        co_return refused;
    }
    // Read after the match, not before the prompt, so the key is bound to the fingers enrolled by
    // now. With an empty list there is nothing to bind it to, and nothing is stored.
    const QStringList fingers = m_authenticator->state().enrolledFingers;
    if (fingers.isEmpty()) {
        VaultText::wipe(key);
        co_return makeError(QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。"));
    }

    const SecretStore store = m_store;
    const QString account = accountOf(vaultID);
    // The job holds its own copies and never touches this object, which belongs to another thread.
    auto write = [store, account, key, fingers]() mutable {
        // Removal goes by account alone, so it also takes away a key stored under a different set
        // of fingers.
        store.remove(account);
        const SecretStore::Status status =
            store.store(account, key, QStringLiteral("Orvessa 设备解锁密钥"), enrolledAttribute(fingers));
        VaultText::wipe(key);
        return status;
    };
    VaultText::wipe(key);
    QFuture<SecretStore::Status> future = QtConcurrent::run(m_storeQueue.get(), std::move(write));
    const SecretStore::Status status = co_await future;
    if (status != SecretStore::success)
        co_return makeError(QStringLiteral("未能保存设备解锁凭据（") + QString::number(int(status)) +
                            QStringLiteral("）。请使用主密码。"));
    co_return std::nullopt;
}

QCoro::Task<BiometricKeyResult> SystemBiometricClient::loadKey(QUuid vaultID)
{
    if (const auto reason = unavailableReason()) co_return BiometricKeyResult{QByteArray(), makeError(*reason)};
    auto verifying = m_authenticator->verify(QStringLiteral("解锁Orvessa密码库"));
    const std::optional<BiometricError> refused = co_await std::move(verifying);
    if (refused) co_return BiometricKeyResult{QByteArray(), refused};
    const QStringList fingers = m_authenticator->state().enrolledFingers;
    // Reported with the code of a missing key, but the keyring is not asked and a stored key stays
    // where it is.
    if (fingers.isEmpty()) co_return BiometricKeyResult{QByteArray(), loadFailure(SecretStore::itemNotFound)};

    const SecretStore store = m_store;
    const QString account = accountOf(vaultID);
    // Only itemNotFound leads to removal. Another failure, such as notAvailable or authFailed,
    // says nothing about the fingers, so the key is kept for a later try.
    auto read = [store, account, fingers]() {
        SecretStore::Lookup found = store.lookup(account, enrolledAttribute(fingers));
        // A key stored under another set of enrolled fingers is stale: take it away for good.
        if (found.status == SecretStore::itemNotFound) store.remove(account);
        return found;
    };
    QFuture<SecretStore::Lookup> future = QtConcurrent::run(m_storeQueue.get(), std::move(read));
    SecretStore::Lookup found = co_await future;
    // An empty secret cannot unlock anything and is treated as a failure even when the status is
    // success.
    if (found.status != SecretStore::success || found.secret.isEmpty()) {
        VaultText::wipe(found.secret);
        co_return BiometricKeyResult{QByteArray(), loadFailure(found.status)};
    }
    co_return BiometricKeyResult{std::move(found.secret), std::nullopt};
}

void SystemBiometricClient::removeKey(std::optional<QUuid> vaultID)
{
    const SecretStore store = m_store;
    // Left unset when no vault is given, which makes the store remove every item of this service.
    std::optional<QString> account;
    if (vaultID) account = accountOf(*vaultID);
    auto remove = [store, account]() { store.remove(account); };
    // Queued behind earlier writes and ahead of later ones; the caller does not wait.
    auto queued = QtConcurrent::run(m_storeQueue.get(), std::move(remove));
    Q_UNUSED(queued);
}

bool SystemBiometricClient::isCancellation(const BiometricError& error) const
{
    // Codes have a meaning only within their domain, so an equal number from another source must
    // not pass for a cancellation.
    if (error.domain != FingerprintAuthenticator::errorDomain) return false;
    const int code = error.code;
    return code == FingerprintAuthenticator::userCancel || code == FingerprintAuthenticator::systemCancel ||
           code == FingerprintAuthenticator::appCancel;
}
