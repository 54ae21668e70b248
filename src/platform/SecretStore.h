#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Binary secrets in the Secret Service (gnome-keyring, KWallet) under the attributes "service" and "account".
// Every call blocks on D-Bus and on the keyring's own unlock prompt: call it off the UI thread.
class SecretStore {
public:
    // Outcome of a call. Codes follow the usual keychain status numbers so callers can report them.
    enum Status {
        success = 0,
        itemNotFound = -25300,
        notAvailable = -25291,
        authFailed = -25293,
        internalError = -26276,
    };

    struct Lookup {
        Status status = internalError;
        QByteArray secret; // set only on success
    };

    explicit SecretStore(QString service);

    QString service() const { return m_service; }

    // Replaces any item of the same service and account. extra attributes are stored in the clear beside it and
    // must match again on lookup.
    Status store(const QString& account, const QByteArray& secret, const QString& label,
                 const QMap<QString, QString>& extra = {}) const;
    Lookup lookup(const QString& account, const QMap<QString, QString>& extra = {}) const;
    // With no account every item of the service is removed. Removing nothing is a success.
    Status remove(const std::optional<QString>& account) const;

private:
    QString m_service;
};
