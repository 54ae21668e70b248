#pragma once

#include "vault/Clock.h"
#include "vault/ItemKind.h"

#include <QString>
#include <QUuid>
#include <optional>

struct VaultItem {
    QUuid id;
    QString name;
    QString username;
    QString password;
    QString website;
    QString notes;
    QString category;
    QString tags;
    ItemKind kind = ItemKind::login;
    std::optional<QString> typeID;
    std::optional<double> deletedAt;
    double createdAt = 0;
    double updatedAt = 0;

    VaultItem() = default;
    // Sets deletedAt to absent and both dates to now, reading the clock once for each.
    VaultItem(QUuid id, QString name, QString username, QString password, QString website, QString notes,
              QString category, QString tags, ItemKind kind, std::optional<QString> typeID,
              const Clock& clock = SystemClock::shared());

    QString effectiveTypeID() const { return typeID ? *typeID : ItemKinds::rawValue(kind); }
    bool showsCredentialFields() const;
    bool isDeleted() const { return deletedAt.has_value(); }

    bool operator==(const VaultItem& other) const;
    bool operator!=(const VaultItem& other) const { return !(*this == other); }
};

size_t qHash(const VaultItem& item, size_t seed = 0);

// The 36-character uppercase text form of a UUID.
QString uuidText(const QUuid& id);
// Parses exactly the 8-4-4-4-12 hexadecimal form (either letter case); null for anything else.
std::optional<QUuid> parseUuidText(const QString& text);
