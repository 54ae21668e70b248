#pragma once

#include "vault/ItemType.h"
#include "vault/VaultItem.h"

#include <QList>
#include <QStringList>
#include <QUuid>

// The ranked item search shared by the item list and the quick-access panel.
namespace VaultSearch {

// The query split at every Unicode white-space character, empty pieces dropped.
QStringList terms(const QString& query);

// The items that contain every term in their name, account, website, category or type name,
// best match first; then recently used first (recentIDs, newest first), then name in zh_CN order
// with numbers by value, then the id's text. An empty query keeps every item.
QList<VaultItem> search(const QList<VaultItem>& items, const QList<ItemType>& types, const QString& query,
                        const QList<QUuid>& recentIDs);

// Name order of the search: case-insensitive zh_CN collation with numbers compared by value.
int compareNames(const QString& a, const QString& b);

} // namespace VaultSearch
