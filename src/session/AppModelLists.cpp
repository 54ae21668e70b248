/*
 * Derives the session's lists from m_content, m_filter and m_query. filteredItems() keeps the
 * items the filter names, visibleItems() has VaultSearch rank them by the query, and each stores
 * its result, in m_filtered or m_visible. Those are computed only while empty, so whatever changes
 * the items, types, filter or query has to empty them before the next read.
 */
#include "session/AppModel.h"

#include "session/VaultSearch.h"
#include "vault/VaultText.h"

#include <QHash>
#include <vector>

QStringList AppModel::categoryOptions() const {
    QStringList out;
    out.reserve(m_content.categories.size() + 1);
    for (const QString& c : m_content.categories)
        if (!VaultText::equal(c, uncategorized())) out.append(c);
    // Skipped in the loop and appended here, so it stands last exactly once; customCategories()
    // relies on that when it drops the last entry.
    out.append(uncategorized());
    return out;
}

QStringList AppModel::customCategories() const {
    QStringList out = categoryOptions();
    out.removeLast();
    return out;
}

QString AppModel::typeName(const VaultItem& item) const {
    const QString id = item.effectiveTypeID();
    for (const ItemType& t : m_content.types)
        if (VaultText::equal(t.id, id)) return t.name;
    // An id that no type has falls back to the raw value of the kind.
    return ItemKinds::rawValue(item.kind);
}

QList<VaultItem> AppModel::activeItems() const {
    QList<VaultItem> out;
    for (const VaultItem& item : m_content.items)
        if (!item.deletedAt) out.append(item);
    return out;
}

bool AppModel::matchesFilter(const VaultItem& item) const {
    // Tested first because the trash alone keeps deleted items; the next line turns them away from
    // every other filter.
    if (m_filter == trashFilter()) return item.deletedAt.has_value();
    if (item.deletedAt) return false;
    if (m_filter == allItemsFilter()) return true;
    return VaultText::equal(typeName(item), m_filter) || VaultText::equal(item.category, m_filter);
}

const ItemList& AppModel::filteredItems() const
{
    if (!m_filtered) {
        // As matchesFilter(), with each of the few distinct type names and categories compared with the filter once.
        QHash<QString, bool> named;
        const auto namesFilter = [&](const QString& text) {
            auto found = named.constFind(text);
            if (found == named.cend()) found = named.insert(text, VaultText::equal(text, m_filter));
            return *found;
        };
        // The type name depends only on the type id and the kind; the few distinct pairs are looked up once.
        struct TypeMatch {
            std::optional<QString> typeID;
            ItemKind kind;
            bool matches;
        };
        std::vector<TypeMatch> typeMatches;
        const auto typeNameMatches = [&](const VaultItem& item) {
            for (const TypeMatch& m : typeMatches)
                if (m.kind == item.kind && m.typeID == item.typeID) return m.matches;
            const bool matches = namesFilter(typeName(item));
            // From the 65th distinct pair on nothing more is remembered: the scan stays short, and
            // typeName() gives the same answer.
            if (typeMatches.size() < 64) typeMatches.push_back(TypeMatch{item.typeID, item.kind, matches});
            return matches;
        };
        const bool trash = m_filter == trashFilter();
        const bool all = m_filter == allItemsFilter();
        const QList<VaultItem>& items = m_content.items;
        QList<qsizetype> kept;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const VaultItem& item = items[i];
            const bool keep = trash            ? item.deletedAt.has_value()
                              : item.deletedAt ? false
                              : all            ? true
                                               : typeNameMatches(item) || namesFilter(item.category);
            if (keep) kept.append(i);
        }
        // kept holds indexes into items: with four items of which the second and fourth match it
        // is {1, 3}. When all match, no index list is needed.
        m_filtered = kept.size() == items.size() ? ItemList(items) : ItemList(items, std::move(kept));
    }
    return *m_filtered;
}

ItemList AppModel::visibleItems() const {
    // The empty last argument passes no recent items, so score, then name, then id decide the
    // order; without a query every score is 0.
    if (!m_visible) m_visible = VaultSearch::search(filteredItems(), m_content.types, m_query, {});
    return *m_visible;
}

std::optional<VaultItem> AppModel::selectedItem() const {
    if (!m_selected) return std::nullopt;
    // Searches the whole content, not the visible list, so an item in the trash or outside the
    // filter is still found.
    for (const VaultItem& item : m_content.items)
        if (item.id == *m_selected) return item;
    return std::nullopt;
}

VaultItem AppModel::newItemDraft() const {
    const ItemType* type = nullptr;
    for (const ItemType& t : m_content.types) {
        if (VaultText::equal(t.name, m_filter)) {
            type = &t;
            break;
        }
    }
    if (!type && !m_content.types.isEmpty()) type = &m_content.types.first();

    QString category;
    const QStringList options = categoryOptions();
    // A filter that names a category passes it on to the draft. Otherwise more than one option
    // means a custom category exists, and the first is taken.
    if (std::any_of(options.cbegin(), options.cend(), [&](const QString& c) { return VaultText::equal(c, m_filter); }))
        category = m_filter;
    else if (options.size() > 1)
        category = options.first();
    else
        category = uncategorized();

    // Without any item type the draft is a login without a type; saving it asks for a type.
    const ItemKind kind = type ? type->kind : ItemKind::login;
    const std::optional<QString> typeID = type ? std::optional<QString>(type->id) : std::nullopt;
    return VaultItem(QUuid::createUuid(), QString(), QString(), QString(), QString(), QString(), category, QString(),
                     kind, typeID, *m_clock);
}

void AppModel::selectFilter(const QString& name) {
    setFilter(name);
    setQuery(QString());
    selectFirstVisible();
    recordActivity();
    m_sync->scheduleSync();
}
