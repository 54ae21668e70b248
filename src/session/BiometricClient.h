#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QCoroTask>

#include <exception>
#include <optional>

// A failure of device unlock: the key store's own errors live in the domain "OrvessaBiometrics", failures of the
// fingerprint check in the authenticator's domain. message() is the text shown to the user.
class BiometricError : public std::exception {
public:
    static inline const QString clientDomain = QStringLiteral("OrvessaBiometrics");

    BiometricError(QString domain, int code, QString message)
        : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    ~BiometricError() override;

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_message;
    QByteArray m_utf8;
};

// The session's only access to device unlock. enable() and loadKey() each run behind their own biometric check and
// throw on failure (BiometricError, or another exception of the implementation); removeKey() never fails.
class BiometricClient {
public:
    virtual ~BiometricClient() = default;

    virtual QString biometryName() const = 0;
    // Empty when biometric authentication can be used now, else the message to show.
    virtual std::optional<QString> unavailableReason() const = 0;
    virtual QCoro::Task<void> enable(QByteArray key, QUuid vaultID) = 0;
    virtual QCoro::Task<QByteArray> loadKey(QUuid vaultID) = 0;
    // With no vault id every key of the store is removed.
    virtual void removeKey(std::optional<QUuid> vaultID) = 0;
    virtual bool isCancellation(const std::exception& error) const = 0;
};
