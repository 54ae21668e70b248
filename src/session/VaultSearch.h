#pragma once

#include "vault/ItemList.h"
#include "vault/ItemType.h"
#include "vault/VaultItem.h"

#include <QList>
#include <QStringList>
#include <QUuid>
#include <optional>

// The ranked item search shared by the item list and the quick-access panel.
namespace VaultSearch {

// The query split at every Unicode white-space character, empty pieces dropped.
QStringList terms(const QString& query);

// The items that contain every term in their name, account, website, category or type name,
// best match first; then recently used first (recentIDs, newest first), then name in zh_CN order
// with numbers by value, then the id's text. An empty query keeps every item. The result shares the items of
// items.source().
ItemList search(const ItemList& items, const QList<ItemType>& types, const QString& query,
                const QList<QUuid>& recentIDs);

// The score of one item for the terms (nothing when a term is in none of the searched fields);
// typeName is the item's type name as the search finds it.
std::optional<int> score(const VaultItem& item, const QString& typeName, const QStringList& terms);

// Name order of the search: case-insensitive zh_CN collation with numbers compared by value.
int compareNames(const QString& a, const QString& b);

// The search remembers on this thread the collation keys of the names it sorted, the searched text of the items it
// read and its last hits; a lock drops them all, so no item text outlives the session in them.
void forgetNames();
qsizetype rememberedNameCount();
// Items whose searched text or last hits are remembered.
qsizetype rememberedTextCount();

} // namespace VaultSearch
