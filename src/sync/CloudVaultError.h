#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The sync engine's failure cases, each with its fixed user-visible message.
class CloudVaultError : public std::exception {
public:
    enum Case { notSignedIn, accountChanged, changed, missing, differentVault, invalidData };

    explicit CloudVaultError(Case c)
        : m_case(c)
        , m_utf8(messageFor(c).toUtf8())
    {
    }

    Case errorCase() const { return m_case; }
    QString message() const { return messageFor(m_case); }
    static QString messageFor(Case c);
    const char* what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const CloudVaultError& other) const { return m_case == other.m_case; }

    // The text the sync engine shows for a failure of the cloud database with this numeric code (CloudError).
    static QString messageForCloudCode(int code);

private:
    Case m_case;
    QByteArray m_utf8;
};
