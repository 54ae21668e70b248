#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// Where the password of the cloud account comes from.
class CloudPasswordSource {
public:
    virtual ~CloudPasswordSource() = default;
    // The stored password of `user` on `server`, or nothing when none is stored or the store cannot be reached.
    virtual QCoro::Task<std::optional<QString>> password(QUrl server, QString user) = 0;
};

// Passwords kept in the Secret Service (gnome-keyring, KWallet), one item per server and user.
class SecretServicePasswords : public CloudPasswordSource {
public:
    // Looks the item up on a worker thread: the Secret Service call blocks on D-Bus and on the keyring's unlock.
    QCoro::Task<std::optional<QString>> password(QUrl server, QString user) override;

    // Blocking forms, for the sign-in flow and for tests. Not on the UI thread.
    static std::optional<QString> lookup(const QUrl& server, const QString& user);
    static bool store(const QUrl& server, const QString& user, const QString& password);
    static bool remove(const QUrl& server, const QString& user);
};

// A password given directly, for instance just typed in.
class FixedCloudPassword : public CloudPasswordSource {
public:
    explicit FixedCloudPassword(QString password)
        : m_password(std::move(password))
    {
    }
    ~FixedCloudPassword() override;
    QCoro::Task<std::optional<QString>> password(QUrl server, QString user) override;

private:
    QString m_password;
};
