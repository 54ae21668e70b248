#include "platform/CloudPasswordSource.h"

#include "vault/VaultText.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "cn.corvane.orvessa.CloudAccount",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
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
    const QByteArray userText = user.toUtf8();
    // The address as we store it, then as the user may have typed it (with a trailing slash, say).
    QList<QByteArray> keys{serverKey(server)};
    const QByteArray typed = server.toString(QUrl::FullyEncoded).toUtf8();
    if (typed != keys.constFirst()) keys.append(typed);
    for (const QByteArray& serverText : keys) {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "server", serverText.constData(), "user",
                                                   userText.constData(), nullptr);
        if (error) g_error_free(error);
        if (!found) continue;
        QString password = QString::fromUtf8(found);
        secret_password_free(found); // wipes libsecret's copy
        return password;
    }
    return std::nullopt;
}

bool SecretServicePasswords::store(const QUrl& server, const QString& user, const QString& password)
{
    const QByteArray serverText = serverKey(server);
    const QByteArray userText = user.toUtf8();
    QByteArray secret = password.toUtf8();
    const QByteArray label = QStringLiteral("Orvessa 同步账号 %1").arg(user).toUtf8();
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
                                   &error, "server", serverText.constData(), "user", userText.constData(), nullptr);
    VaultText::wipe(secret);
    if (error) g_error_free(error);
    return ok;
}

bool SecretServicePasswords::remove(const QUrl& server, const QString& user)
{
    const QByteArray serverText = serverKey(server);
    const QByteArray userText = user.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "server", serverText.constData(), "user",
                               userText.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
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
