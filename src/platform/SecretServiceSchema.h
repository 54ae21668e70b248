#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>

#include <memory>

// Items of the Secret Service under one schema of string attributes, stored, looked up and cleared by blocking
// calls (D-Bus and the keyring's own unlock prompt: never on the UI thread). Every attribute given must be one the
// schema names.
class SecretServiceSchema {
public:
    enum class Error { none, locked, notFound, unavailable, other };
    using Attributes = QMap<QString, QString>;

    SecretServiceSchema(const char* name, const QByteArrayList& attributes);
    ~SecretServiceSchema();
    SecretServiceSchema(const SecretServiceSchema&) = delete;
    SecretServiceSchema& operator=(const SecretServiceSchema&) = delete;

    // Replaces any item with the same attributes. The keyring keeps its copy of the secret in memory that is
    // never paged out and wiped when released.
    Error store(const Attributes& attributes, const QByteArray& secret, const QString& label,
                const char* contentType) const;
    // notFound when there is no such item.
    Error lookup(const Attributes& attributes, QByteArray& secret) const;
    // Clearing nothing is no error.
    Error clear(const Attributes& attributes) const;

private:
    struct Schema;
    std::unique_ptr<Schema> m_schema;
};
