#pragma once

#include "session/BiometricClient.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class FingerprintVerification;

// The fingerprint check behind device unlock, on fprintd's D-Bus API (net.reactivated.Fprint). verify() claims the
// default reader, asks for any enrolled finger of the current user and releases the reader on every path. The
// signals let a window show the prompt and offer cancel().
class FingerprintAuthenticator : public QObject {
    Q_OBJECT
public:
    // Failures of verify() are BiometricError values of this domain with these codes.
    static inline const QString errorDomain = QStringLiteral("FingerprintAuthentication");
    enum Code {
        authenticationFailed = -1,
        userCancel = -2,
        systemCancel = -4,
        notAvailable = -6,
        notEnrolled = -7,
        appCancel = -9,
    };

    enum class Availability { available, noService, noDevice, notEnrolled };
    struct State {
        Availability availability = Availability::noService;
        QStringList enrolledFingers; // sorted
    };

    static inline const QString defaultService = QStringLiteral("net.reactivated.Fprint");
    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    static constexpr int defaultAttempts = 3;

    explicit FingerprintAuthenticator(QDBusConnection bus = QDBusConnection::systemBus(),
                                      QString service = defaultService, QObject* parent = nullptr);
    ~FingerprintAuthenticator() override;

    // Asks fprintd synchronously (a short, bounded call) for the reader and the enrolled fingers.
    State state() const;

    // Nothing when an enrolled finger matched; else the failure (errorDomain): a failed match after the allowed
    // attempts, a cancel (user, time-out, application), a missing reader or no enrolled finger.
    QCoro::Task<std::optional<BiometricError>> verify(QString reason);
    bool verifying() const { return !m_current.isNull(); }

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void setMaximumAttempts(int attempts) { m_attempts = attempts; }

public slots:
    // Ends a running verification as cancelled by the user.
    void cancel();

signals:
    void promptStarted(const QString& reason);
    void promptMessage(const QString& text);
    void promptFinished();

private:
    QDBusConnection m_bus;
    QString m_service;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    int m_attempts = defaultAttempts;
    QPointer<FingerprintVerification> m_current;
};

// One running verification: collects fprintd's VerifyStatus signals and cancel requests.
class FingerprintVerification : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString outcome; // empty while undecided
    void settle(const QString& result)
    {
        if (!outcome.isEmpty()) return;
        outcome = result;
        emit settled();
    }

public slots:
    void onVerifyStatus(const QString& result, bool done);

signals:
    void settled();
    void progress(const QString& result);
};
