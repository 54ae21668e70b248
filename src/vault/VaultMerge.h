#pragma once

#include "vault/VaultContent.h"
#include "vault/VaultText.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <unordered_map>

// The deterministic three-way merge of two vault contents against their common base.
// Pure computation on values: every device computes byte-identical results from the same inputs.
namespace VaultMerge {

using ItemMap = QHash<QUuid, VaultItem>;
// Keyed by type id under canonical equivalence.
using TypeMap = std::unordered_map<QString, ItemType, CanonicalTextHash, CanonicalTextEqual>;

// Throws VaultError::invalidFormat when the merged content fails the integrity check, or JsonWriteError.
VaultContent merge(const VaultContent& base, const VaultContent& local, const VaultContent& remote);

// Id-keyed maps; the first element of an id wins.
ItemMap itemsByID(const QList<VaultItem>& items);
TypeMap typesByID(const QList<ItemType>& types);

// The item's JSON with its keys sorted. Throws JsonWriteError.
QByteArray canonicalJSON(const VaultItem& item);
// The losing version under a new id, the first 16 bytes of the SHA-256 of its canonical JSON with the version 5 and
// RFC 4122 variant bits set, and with "（冲突副本）" appended to its name; nothing else changes. Throws JsonWriteError.
VaultItem conflictCopy(const VaultItem& item);

// Item ids in ascending byte order (the order of their uppercase text form).
bool idPrecedes(const QUuid& a, const QUuid& b);
// Text order: the UTF-8 bytes of the NFC forms, compared lexicographically.
bool textPrecedes(const QString& a, const QString& b);
// Type id order: position in the preferred list (its length when absent) first, then text order.
bool precedes(const QString& a, const QString& b, const QStringList& preferred);

// The category of every item in the map, trashed ones included; in no particular order, duplicates kept.
QStringList categories(const ItemMap& items);

} // namespace VaultMerge
