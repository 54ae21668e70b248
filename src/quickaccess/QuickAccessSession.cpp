/*
 * Keeps the recently used ids in order and turns the vault's items into ranked results. Trashed
 * items are taken out first; the vault search then gets the rest with the query and the recent
 * ids.
 */
#include "quickaccess/QuickAccessSession.h"

#include "session/VaultSearch.h"

#include <QSet>
#include <algorithm>

void QuickAccessSession::noteRecent(const QUuid& id)
{
    // Removing before prepending keeps each id once: noting C in A, B, C gives C, A, B.
    recentIDs.removeAll(id);
    recentIDs.prepend(id);
    if (recentIDs.size() > maximumRecents) recentIDs.resize(maximumRecents);
}

void QuickAccessSession::pruneRecents(const QList<VaultItem>& items)
{
    if (recentIDs.isEmpty()) return;
    // The few recent ids are looked for among the items, not the other way round.
    QList<bool> live(recentIDs.size(), false);
    for (const VaultItem& item : items) {
        if (item.deletedAt) continue;
        for (qsizetype i = 0; i < recentIDs.size(); ++i)
            if (recentIDs[i] == item.id) live[i] = true;
    }
    qsizetype at = 0;
    // The ids are visited from front to back, once each, so the counter stays in step with the
    // flags.
    recentIDs.removeIf([&](const QUuid&) { return !live[at++]; });
}

ItemList QuickAccessSession::results(const QList<VaultItem>& items, const QList<ItemType>& types) const
{
    return resultsAmong(liveItems(items), types);
}

ItemList QuickAccessSession::resultsAmong(const ItemList& live, const QList<ItemType>& types) const
{
    return VaultSearch::search(live, types, query, recentIDs);
}

ItemList QuickAccessSession::liveItems(const QList<VaultItem>& items)
{
    QList<qsizetype> live;
    live.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Only positions are collected; the items themselves are not copied here.
        if (!items[i].deletedAt) live.append(i);
    }
    if (live.size() == items.size()) return ItemList(items);
    return ItemList(items, std::move(live));
}

QString accountFieldLabel(const VaultItem& item)
{
    switch (item.kind) {
    case ItemKind::wifi: return QStringLiteral("网络名称");
    case ItemKind::api: return QStringLiteral("项目名称");
    default: return QStringLiteral("账号");
    }
}
