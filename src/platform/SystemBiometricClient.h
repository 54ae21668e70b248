#pragma once

#include "platform/FingerprintAuthenticator.h"
#include "platform/SecretStore.h"
#include "session/BiometricClient.h"

#include <QThreadPool>

#include <memory>

// Device unlock on Linux: the vault key lives in the Secret Service under service and the vault id, and is stored and
// read only after fprintd has matched one of the user's enrolled fingers.
class SystemBiometricClient final : public BiometricClient {
public:
    static inline const QString defaultService = QStringLiteral("cn.corvane.orvessa.device-unlock.v2");

    explicit SystemBiometricClient(QString service = defaultService,
                                   FingerprintAuthenticator* authenticator = nullptr);
    ~SystemBiometricClient() override;

    QString service() const { return m_store.service(); }
    // The fingerprint check, for a window that shows its prompt and offers to cancel it.
    FingerprintAuthenticator* authenticator() const { return m_authenticator; }

    QString biometryName() const override;
    std::optional<QString> unavailableReason() const override;
    QCoro::Task<std::optional<BiometricError>> enable(QByteArray key, QUuid vaultID) override;
    QCoro::Task<BiometricKeyResult> loadKey(QUuid vaultID) override;
    void removeKey(std::optional<QUuid> vaultID) override;
    bool isCancellation(const BiometricError& error) const override;

    static BiometricError makeError(const QString& message);
    // Waits until every queued key-store call has run.
    void waitForStore();

private:
    SecretStore m_store;
    FingerprintAuthenticator* m_authenticator;
    std::unique_ptr<FingerprintAuthenticator> m_ownAuthenticator;
    // One worker thread, so the key-store calls run in the order they were made.
    std::unique_ptr<QThreadPool> m_storeQueue;
};
