#pragma once

#include "vault/ItemList.h"
#include "vault/ItemType.h"
#include "vault/VaultItem.h"

#include <QList>
#include <QStringList>
#include <QUuid>
#include <memory>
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

// What the search reads of a list of items, made ahead on any thread (with the content, off the main thread), so
// that the first search of that list on the searching thread neither reads every item nor orders the names.
struct Prepared;
// Touches nothing this thread remembers. `previous` (a preparation of earlier items) lends the collation keys of the
// names it holds. Holds item text until it is dropped.
std::shared_ptr<Prepared> prepare(const QList<VaultItem>& items, const QList<ItemType>& types,
                                  const std::shared_ptr<const Prepared>& previous = {});
// Makes a preparation this thread's memory of searched items, in place of what it remembered, which it returns
// (so that the caller may let it go elsewhere). A preparation adopted once lends only its names' keys afterwards.
std::shared_ptr<Prepared> adopt(const std::shared_ptr<Prepared>& prepared);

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
