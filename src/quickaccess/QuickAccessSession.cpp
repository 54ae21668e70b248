#include "quickaccess/QuickAccessSession.h"

#include "session/VaultSearch.h"

#include <QSet>
#include <algorithm>

void QuickAccessSession::noteRecent(const QUuid& id)
{
    recentIDs.removeAll(id);
    recentIDs.prepend(id);
    if (recentIDs.size() > maximumRecents) recentIDs.resize(maximumRecents);
}

void QuickAccessSession::pruneRecents(const QList<VaultItem>& items)
{
    QSet<QUuid> live;
    for (const VaultItem& item : items) {
        if (!item.deletedAt) live.insert(item.id);
    }
    recentIDs.removeIf([&live](const QUuid& id) { return !live.contains(id); });
}

QList<VaultItem> QuickAccessSession::results(const QList<VaultItem>& items, const QList<ItemType>& types) const
{
    return resultsAmong(liveItems(items), types);
}

QList<VaultItem> QuickAccessSession::resultsAmong(const QList<VaultItem>& live, const QList<ItemType>& types) const
{
    return VaultSearch::search(live, types, query, recentIDs);
}

QList<VaultItem> QuickAccessSession::liveItems(const QList<VaultItem>& items)
{
    if (std::none_of(items.cbegin(), items.cend(), [](const VaultItem& item) { return item.deletedAt.has_value(); }))
        return items;
    QList<VaultItem> live;
    live.reserve(items.size());
    for (const VaultItem& item : items) {
        if (!item.deletedAt) live.append(item);
    }
    return live;
}

QString accountFieldLabel(const VaultItem& item)
{
    switch (item.kind) {
    case ItemKind::wifi: return QStringLiteral("网络名称");
    case ItemKind::api: return QStringLiteral("项目名称");
    default: return QStringLiteral("账号");
    }
}
