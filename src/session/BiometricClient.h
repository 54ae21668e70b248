#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

// A failure of device unlock: the client's own (domain "OrvessaBiometrics", code 1, or the key
// store's status for a failed read) or the authenticator's, passed through unchanged.
struct BiometricError {
    QString domain;
    int code = 0;
    QString message;

    static QString clientDomain() { return QStringLiteral("OrvessaBiometrics"); }
    // The client's own failure: domain "OrvessaBiometrics", code 1.
    static BiometricError client(const QString& message) { return BiometricError{clientDomain(), 1, message}; }
};

struct BiometricKeyResult {
    QByteArray key;                      // the stored vault key when error is empty
    std::optional<BiometricError> error;
};

// The session's only access to device unlock: the derived vault key kept behind a biometric check.
// Coroutine implementations take their arguments by value.
class BiometricClient {
public:
    virtual ~BiometricClient() = default;
    // "Touch ID", "Face ID", "Optic ID" or "生物识别".
    virtual QString biometryName() const = 0;
    // Nothing when biometric authentication can be used now, else the message to show.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Stores the key of the vault behind its own biometric prompt; nothing on success.
    virtual QCoro::Task<std::optional<BiometricError>> enable(QByteArray key, QUuid vaultID) = 0;
    // Reads the key of the vault behind its own biometric prompt.
    virtual QCoro::Task<BiometricKeyResult> loadKey(QUuid vaultID) = 0;
    // Removes the key of one vault, or with nothing the keys of every vault. Never fails.
    virtual void removeKey(std::optional<QUuid> vaultID) = 0;
    // Whether the failure was a cancelled prompt (never reported to the user).
    virtual bool isCancellation(const BiometricError& error) const = 0;
};

// The client used when none is passed in: biometrics are never available.
class UnavailableBiometricClient final : public BiometricClient {
public:
    QString biometryName() const override;
    std::optional<QString> unavailableReason() const override;
    QCoro::Task<std::optional<BiometricError>> enable(QByteArray key, QUuid vaultID) override;
    QCoro::Task<BiometricKeyResult> loadKey(QUuid vaultID) override;
    void removeKey(std::optional<QUuid>) override {}
    bool isCancellation(const BiometricError&) const override { return false; }
};
