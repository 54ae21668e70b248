/*
 * Wraps libsecret's blocking password calls in Qt types. The constructor builds one SecretSchema
 * that lives as long as the object; store(), lookup() and clear() pass it along with a temporary
 * hash table of the attributes, and errorOf() turns a GError into the class's own Error.
 */
#include "platform/SecretServiceSchema.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

// The schema member holds raw pointers into name and attributes, so neither may be modified once
// the constructor has filled it in.
struct SecretServiceSchema::Schema {
    QByteArray name;
    QByteArrayList attributes; // owns the names the schema points to
    SecretSchema schema{};
};

namespace {

// Holds its own g_strdup copies, since the toUtf8() temporaries end with the statement; g_free
// releases them with the table. A copied Table would drop the same reference twice, hence the
// deleted copies.
struct Table {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    explicit Table(const SecretServiceSchema::Attributes& attributes)
    {
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()),
                                g_strdup(it.value().toUtf8().constData()));
    }
    ~Table() { g_hash_table_unref(table); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

// Takes ownership of the error and frees it, so a caller must not use it afterwards.
SecretServiceSchema::Error errorOf(GError* error)
{
    using Error = SecretServiceSchema::Error;
    if (!error) return Error::none;
    Error result = Error::other;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED)
            result = Error::locked;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            result = Error::notFound;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        // No Secret Service on the session bus, or no session bus at all.
        result = Error::unavailable;
    }
    g_error_free(error);
    return result;
}

} // namespace

SecretServiceSchema::SecretServiceSchema(const char* name, const QByteArrayList& attributes)
    : m_schema(std::make_unique<Schema>())
{
    // libsecret refuses attributes the schema does not declare.
    m_schema->name = name;
    m_schema->attributes = attributes;
    m_schema->schema.name = m_schema->name.constData();
    // With this flag items are matched by their attributes alone, whatever schema name they were
    // stored under.
    m_schema->schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    // A null name ends the list in SecretSchema's 32 entries, so at most 31 names are taken. With
    // 3 names, entries 0 to 2 are filled and the zeroed entry 3 ends the list; names past the 31st
    // are dropped.
    const int count = qMin(int(m_schema->attributes.size()), 31);
    for (int i = 0; i < count; ++i)
        m_schema->schema.attributes[i] = {m_schema->attributes.at(i).constData(), SECRET_SCHEMA_ATTRIBUTE_STRING};
}

SecretServiceSchema::~SecretServiceSchema() = default;

SecretServiceSchema::Error SecretServiceSchema::store(const Attributes& attributes, const QByteArray& secret,
                                                      const QString& label, const char* contentType) const
{
    const Table table(attributes);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), contentType);
    GError* error = nullptr;
    const QByteArray labelUtf8 = label.toUtf8();
    const gboolean stored = secret_password_storev_binary_sync(
        &m_schema->schema, table.table, SECRET_COLLECTION_DEFAULT, labelUtf8.constData(), value, nullptr, &error);
    secret_value_unref(value);
    if (error) return errorOf(error);
    return stored ? Error::none : Error::other;
}

SecretServiceSchema::Error SecretServiceSchema::lookup(const Attributes& attributes, QByteArray& secret) const
{
    const Table table(attributes);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(&m_schema->schema, table.table, nullptr, &error);
    if (error) {
        if (value) secret_value_unref(value);
        return errorOf(error);
    }
    // No match is reported as a null value without an error. The caller's secret is left untouched
    // on this path and on errors.
    if (!value) return Error::notFound;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    secret = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
    secret_value_unref(value); // wipes libsecret's copy
    return Error::none;
}

SecretServiceSchema::Error SecretServiceSchema::clear(const Attributes& attributes) const
{
    const Table table(attributes);
    GError* error = nullptr;
    // The return value is ignored because it is also false when nothing matched; only the GError
    // tells of a failure.
    secret_password_clearv_sync(&m_schema->schema, table.table, nullptr, &error);
    return errorOf(error);
}
