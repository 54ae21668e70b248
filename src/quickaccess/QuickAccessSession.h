#pragma once

#include "vault/ItemList.h"
#include "vault/ItemType.h"
#include "vault/VaultItem.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The working state of the quick-access panel: query, selection, recently used items and the time of the last
// dismissal. It lives only as long as the vault stays unlocked and is never stored.
struct QuickAccessSession {
    static constexpr int maximumRecents = 12;

    QString query;
    std::optional<QUuid> selectedID;
    QList<QUuid> recentIDs;
    std::optional<double> dismissedAt;

    bool operator==(const QuickAccessSession&) const = default;

    // Moves the id to the front without repeats and keeps the newest twelve.
    void noteRecent(const QUuid& id);
    // Keeps only ids of items that exist and are not in the trash, in their order.
    void pruneRecents(const QList<VaultItem>& items);
    // The live items matching the query, ranked by the vault search with the recent items.
    ItemList results(const QList<VaultItem>& items, const QList<ItemType>& types) const;
    // The same from the live items already taken out (liveItems).
    ItemList resultsAmong(const ItemList& live, const QList<ItemType>& types) const;
    // The items not in the trash: the list itself when nothing is, so the search knows it again next time.
    static ItemList liveItems(const QList<VaultItem>& items);
};

// The name of an item's account field: "网络名称" for Wi-Fi, "项目名称" for API keys, else "账号".
QString accountFieldLabel(const VaultItem& item);
