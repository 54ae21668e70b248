#pragma once

#include "vault/ItemType.h"
#include "vault/VaultItem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

struct VaultContent {
    QList<VaultItem> items;
    QStringList categories;
    QList<ItemType> types;

    // Items and categories empty, the built-in types.
    static VaultContent empty();

    // Throws VaultError::invalidFormat when the content breaks a rule of the integrity check.
    void checkIntegrity() const;

    bool operator==(const VaultContent& other) const;
    bool operator!=(const VaultContent& other) const { return !(*this == other); }
};

namespace VaultJson {
QByteArray encode(const VaultContent& content);
QByteArray encode(const VaultItem& item);
QByteArray encode(const ItemType& type);

// Decodes and runs the integrity check. Throws JsonReadError for structure, VaultError for integrity.
VaultContent decodeContent(const QByteArray& json);
VaultItem decodeItem(const QByteArray& json);
ItemType decodeType(const QByteArray& json);
} // namespace VaultJson
