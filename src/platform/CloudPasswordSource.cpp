#include "platform/CloudPasswordSource.h"

#include "platform/SecretServiceSchema.h"
#include "vault/VaultText.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const SecretServiceSchema& schema()
{
    static const SecretServiceSchema s("cn.corvane.orvessa.CloudAccount", {"server", "user"});
    return s;
}

// The item is keyed by the server's address without credentials, query or fragment.
QByteArray serverKey(const QUrl& server)
{
    QByteArray key = server.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                         .toString(QUrl::FullyEncoded)
                         .toUtf8();
    while (key.endsWith('/'))
        key.chop(1);
    return key;
}

} // namespace

std::optional<QString> SecretServicePasswords::lookup(const QUrl& server, const QString& user)
{
    // The address as we store it, then as the user may have typed it (with a trailing slash, say).
    QList<QByteArray> keys{serverKey(server)};
    const QByteArray typed = server.toString(QUrl::FullyEncoded).toUtf8();
    if (typed != keys.constFirst()) keys.append(typed);
    for (const QByteArray& serverText : keys) {
        QByteArray found;
        const SecretServiceSchema::Attributes attributes{{QStringLiteral("server"), QString::fromUtf8(serverText)},
                                                         {QStringLiteral("user"), user}};
        if (schema().lookup(attributes, found) != SecretServiceSchema::Error::none) continue;
        QString password = QString::fromUtf8(found);
        VaultText::wipe(found);
        return password;
    }
    return std::nullopt;
}

bool SecretServicePasswords::store(const QUrl& server, const QString& user, const QString& password)
{
    QByteArray secret = password.toUtf8();
    const SecretServiceSchema::Error error = schema().store(
        {{QStringLiteral("server"), QString::fromUtf8(serverKey(server))}, {QStringLiteral("user"), user}}, secret,
        QStringLiteral("Orvessa 同步账号 %1").arg(user), "text/plain");
    VaultText::wipe(secret);
    return error == SecretServiceSchema::Error::none;
}

bool SecretServicePasswords::remove(const QUrl& server, const QString& user)
{
    return schema().clear({{QStringLiteral("server"), QString::fromUtf8(serverKey(server))},
                           {QStringLiteral("user"), user}}) == SecretServiceSchema::Error::none;
}

QCoro::Task<std::optional<QString>> SecretServicePasswords::password(QUrl server, QString user)
{
    QFuture<std::optional<QString>> future = QtConcurrent::run(&SecretServicePasswords::lookup, server, user);
    co_return co_await future;
}

FixedCloudPassword::~FixedCloudPassword()
{
    VaultText::wipe(m_password);
}

QCoro::Task<std::optional<QString>> FixedCloudPassword::password(QUrl, QString)
{
    co_return std::optional<QString>(m_password);
}
