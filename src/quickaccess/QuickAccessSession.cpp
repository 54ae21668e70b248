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
    // Without anything in the trash the list itself is searched, so the search knows it again next time.
    if (std::none_of(items.cbegin(), items.cend(), [](const VaultItem& item) { return item.deletedAt.has_value(); }))
        return VaultSearch::search(items, types, query, recentIDs);
    QList<VaultItem> live;
    live.reserve(items.size());
    for (const VaultItem& item : items) {
        if (!item.deletedAt) live.append(item);
    }
    return VaultSearch::search(live, types, query, recentIDs);
}

QString accountFieldLabel(const VaultItem& item)
{
    switch (item.kind) {
    case ItemKind::wifi: return QStringLiteral("网络名称");
    case ItemKind::api: return QStringLiteral("项目名称");
    default: return QStringLiteral("账号");
    }
}
