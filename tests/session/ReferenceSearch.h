#pragma once

// The ranked search written the straightforward way: every item scored on its own with VaultSearch::score, then one
// sort. Kept as the reference the search is compared with; not part of the product.

#include "session/VaultSearch.h"
#include "vault/VaultText.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <unordered_map>

namespace ReferenceSearch {

inline int compareIds(const QUuid& a, const QUuid& b)
{
    if (a.data1 != b.data1) return a.data1 < b.data1 ? -1 : 1;
    if (a.data2 != b.data2) return a.data2 < b.data2 ? -1 : 1;
    if (a.data3 != b.data3) return a.data3 < b.data3 ? -1 : 1;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i] ? -1 : 1;
    return 0;
}

inline QList<VaultItem> search(const QList<VaultItem>& items, const QList<ItemType>& types, const QString& query,
                               const QList<QUuid>& recentIDs)
{
    const QStringList terms = VaultSearch::terms(query);
    std::unordered_map<QString, QString, CanonicalTextHash, CanonicalTextEqual> typeNames;
    for (const ItemType& t : types)
        typeNames.emplace(t.id, t.name);
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);

    struct Hit {
        int score;
        int recent;
        QCollatorSortKey key;
        VaultItem item;
    };
    std::vector<Hit> hits;
    for (const VaultItem& item : items) {
        const auto found = typeNames.find(item.effectiveTypeID());
        const QString typeName = found != typeNames.end() ? found->second : ItemKinds::rawValue(item.kind);
        const std::optional<int> score = VaultSearch::score(item, typeName, terms);
        if (!score) continue;
        // A repeated id counts at its last place, as the search reads the list.
        const qsizetype recent = recentIDs.lastIndexOf(item.id);
        hits.push_back(
            Hit{*score, recent < 0 ? INT_MAX : int(recent), collator.sortKey(VaultText::nfc(item.name)), item});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.recent != b.recent) return a.recent < b.recent;
        const int byName = a.key.compare(b.key);
        if (byName != 0) return byName < 0;
        return compareIds(a.item.id, b.item.id) < 0;
    });
    QList<VaultItem> out;
    for (const Hit& h : hits)
        out.append(h.item);
    return out;
}

} // namespace ReferenceSearch
