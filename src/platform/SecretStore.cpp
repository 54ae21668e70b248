/*
 * Stores, finds and removes one service's secrets through a SecretServiceSchema shared by all
 * SecretStore objects. Each call builds the item's attributes, makes the blocking schema call and
 * maps its Error to a Status. The service attribute is what keeps different stores' items apart.
 */
#include "platform/SecretStore.h"

#include "platform/SecretServiceSchema.h"

namespace {

const SecretServiceSchema& schema()
{
    static const SecretServiceSchema s("cn.corvane.orvessa.DeviceUnlock", {"service", "account", "enrolled"});
    return s;
}

SecretServiceSchema::Attributes attributesOf(const QString& service, const std::optional<QString>& account,
                                             const QMap<QString, QString>& extra)
{
    // service and account go in after extra, so they win over entries of the same name there.
    // Without an account the attribute is left out and the match covers every account of the
    // service.
    SecretServiceSchema::Attributes attributes = extra;
    attributes.insert(QStringLiteral("service"), service);
    if (account) attributes.insert(QStringLiteral("account"), *account);
    return attributes;
}

SecretStore::Status statusOf(SecretServiceSchema::Error error)
{
    switch (error) {
    case SecretServiceSchema::Error::none: return SecretStore::success;
    case SecretServiceSchema::Error::locked: return SecretStore::authFailed;
    case SecretServiceSchema::Error::notFound: return SecretStore::itemNotFound;
    case SecretServiceSchema::Error::unavailable: return SecretStore::notAvailable;
    case SecretServiceSchema::Error::other: break;
    }
    return SecretStore::internalError;
}

} // namespace

SecretStore::SecretStore(QString service)
    : m_service(std::move(service))
{
}

SecretStore::Status SecretStore::store(const QString& account, const QByteArray& secret, const QString& label,
                                       const QMap<QString, QString>& extra) const
{
    return statusOf(schema().store(attributesOf(m_service, account, extra), secret, label, "application/octet-stream"));
}

SecretStore::Lookup SecretStore::lookup(const QString& account, const QMap<QString, QString>& extra) const
{
    Lookup result;
    result.status = statusOf(schema().lookup(attributesOf(m_service, account, extra), result.secret));
    // An item with no bytes counts as missing, so success means a non-empty secret.
    if (result.status == success && result.secret.isEmpty()) result.status = itemNotFound;
    return result;
}

SecretStore::Status SecretStore::remove(const std::optional<QString>& account) const
{
    // With std::nullopt the account does not narrow the match, and the enrolled attribute never
    // does here. Status is success even when nothing matched.
    return statusOf(schema().clear(attributesOf(m_service, account, {})));
}
