#include "platform/SecretStore.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// libsecret refuses attributes the schema does not declare.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "cn.corvane.orvessa.DeviceUnlock",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"enrolled", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    Attributes() = default;
    void insert(const QString& key, const QString& value)
    {
        g_hash_table_insert(table, g_strdup(key.toUtf8().constData()), g_strdup(value.toUtf8().constData()));
    }
};

void fill(Attributes& attributes, const QString& service, const std::optional<QString>& account,
          const QMap<QString, QString>& extra)
{
    attributes.insert(QStringLiteral("service"), service);
    if (account) attributes.insert(QStringLiteral("account"), *account);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) attributes.insert(it.key(), it.value());
}

SecretStore::Status statusOf(GError* error)
{
    if (!error) return SecretStore::success;
    SecretStore::Status status = SecretStore::internalError;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) status = SecretStore::authFailed;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) status = SecretStore::itemNotFound;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        // No Secret Service on the session bus, or no session bus at all.
        status = SecretStore::notAvailable;
    }
    g_error_free(error);
    return status;
}

} // namespace

SecretStore::SecretStore(QString service) : m_service(std::move(service)) {}

SecretStore::Status SecretStore::store(const QString& account, const QByteArray& secret, const QString& label,
                                       const QMap<QString, QString>& extra) const
{
    Attributes attributes;
    fill(attributes, m_service, account, extra);
    // libsecret keeps its copy in non-pageable memory and wipes it when the value is released.
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    const QByteArray labelUtf8 = label.toUtf8();
    const gboolean stored = secret_password_storev_binary_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                               labelUtf8.constData(), value, nullptr, &error);
    secret_value_unref(value);
    if (error) return statusOf(error);
    return stored ? success : internalError;
}

SecretStore::Lookup SecretStore::lookup(const QString& account, const QMap<QString, QString>& extra) const
{
    Attributes attributes;
    fill(attributes, m_service, account, extra);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attributes.table, nullptr, &error);
    Lookup result;
    if (error) {
        if (value) secret_value_unref(value);
        result.status = statusOf(error);
        return result;
    }
    if (!value) {
        result.status = itemNotFound;
        return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (bytes && length > 0) {
        result.secret = QByteArray(bytes, qsizetype(length));
        result.status = success;
    } else {
        result.status = itemNotFound;
    }
    secret_value_unref(value);
    return result;
}

SecretStore::Status SecretStore::remove(const std::optional<QString>& account) const
{
    Attributes attributes;
    fill(attributes, m_service, account, {});
    GError* error = nullptr;
    secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
    return statusOf(error);
}
