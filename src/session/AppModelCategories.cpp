#include "session/AppModel.h"

#include "vault/VaultText.h"

namespace {

const QString categoryNameRule =
    QStringLiteral("分类名称须为 1 至 30 个字符，且不能与已有分类、项目类型或系统名称重名。");
const QString categoryGone = QStringLiteral("此分类已不存在或属于系统分类。");
const QString invalidDestination = QStringLiteral("请选择有效的迁移分类。");
const QString typeNameRule = QStringLiteral("类型名称须为 1 至 30 个字符，且不能与已有类型或分类重名。");
const QString typeGone = QStringLiteral("此类型已不存在。");
const QString lastType = QStringLiteral("请至少保留一种项目类型。");
const QString typeDestinationMissing = QStringLiteral("请先选择已有项目要迁移到的类型。");
constexpr int maximumNameLength = 30;

bool equalIgnoringCase(const QString& a, const QString& b) {
    return QString::compare(VaultText::nfc(a), VaultText::nfc(b), Qt::CaseInsensitive) == 0;
}

bool containsExactly(const QStringList& list, const QString& name) {
    return std::any_of(list.cbegin(), list.cend(), [&](const QString& c) { return VaultText::equal(c, name); });
}

} // namespace

std::optional<QString> AppModel::validatedCategoryName(const QString& proposed,
                                                       const std::optional<QString>& excluding) {
    const QString name = VaultText::trimmed(proposed);
    bool refused = name.isEmpty() || VaultText::graphemeCount(name) > maximumNameLength ||
                   VaultText::equal(name, allItemsFilter()) || VaultText::equal(name, trashFilter()) ||
                   VaultText::equal(name, uncategorized());
    for (const ItemType& t : m_content.types)
        refused = refused || equalIgnoringCase(t.name, name);
    for (const QString& c : categoryOptions()) {
        if (excluding && VaultText::equal(c, *excluding)) continue;
        refused = refused || equalIgnoringCase(c, name);
    }
    if (refused) {
        setError(categoryNameRule);
        return std::nullopt;
    }
    return name;
}

bool AppModel::addCategory(const QString& proposed) {
    const std::optional<QString> name = validatedCategoryName(proposed, std::nullopt);
    if (!name) return false;
    VaultContent next = m_content;
    next.categories.append(*name);
    if (!persist(next)) return false;
    showNotice(QStringLiteral("已新建分类"));
    return true;
}

bool AppModel::renameCategory(const QString& oldNameRef, const QString& proposed) {
    // The caller's name may live in the content that the write replaces.
    const QString oldName = oldNameRef;
    if (!containsExactly(customCategories(), oldName)) {
        setError(categoryGone);
        return false;
    }
    const std::optional<QString> name = validatedCategoryName(proposed, oldName);
    if (!name) return false;
    if (VaultText::equal(*name, oldName)) return true;

    VaultContent next = m_content;
    for (QString& c : next.categories)
        if (VaultText::equal(c, oldName)) c = *name;
    const double now = m_clock->now();
    for (VaultItem& item : next.items) {
        if (VaultText::equal(item.category, oldName)) {
            item.category = *name;
            item.updatedAt = now;
        }
    }
    if (!persist(next)) return false;
    if (VaultText::equal(m_filter, oldName)) selectFilter(*name);
    showNotice(QStringLiteral("已重命名分类"));
    return true;
}

bool AppModel::deleteCategory(const QString& nameRef, const QString& moveItemsToRef) {
    // The caller's names may live in the content that the write replaces.
    const QString name = nameRef;
    const QString moveItemsTo = moveItemsToRef;
    if (!containsExactly(customCategories(), name)) {
        setError(categoryGone);
        return false;
    }
    if (VaultText::equal(moveItemsTo, name) || !containsExactly(categoryOptions(), moveItemsTo)) {
        setError(invalidDestination);
        return false;
    }
    VaultContent next = m_content;
    next.categories.removeIf([&](const QString& c) { return VaultText::equal(c, name); });
    const double now = m_clock->now();
    for (VaultItem& item : next.items) {
        if (VaultText::equal(item.category, name)) {
            item.category = moveItemsTo;
            item.updatedAt = now;
        }
    }
    if (!persist(next)) return false;
    if (VaultText::equal(m_filter, name)) selectFilter(moveItemsTo);
    showNotice(QStringLiteral("已删除分类，项目资料已保留"));
    return true;
}

int AppModel::itemCountInCategory(const QString& category) const {
    return int(std::count_if(m_content.items.cbegin(), m_content.items.cend(),
                             [&](const VaultItem& item) { return VaultText::equal(item.category, category); }));
}

int AppModel::itemCountOfType(const QString& typeID) const {
    return int(std::count_if(m_content.items.cbegin(), m_content.items.cend(),
                             [&](const VaultItem& item) { return VaultText::equal(item.effectiveTypeID(), typeID); }));
}

bool AppModel::addType(const QString& proposed, ItemKind kind) {
    const QString name = VaultText::trimmed(proposed);
    bool refused = name.isEmpty() || VaultText::graphemeCount(name) > maximumNameLength ||
                   containsExactly(categoryOptions(), name) || VaultText::equal(name, allItemsFilter()) ||
                   VaultText::equal(name, trashFilter());
    for (const ItemType& t : m_content.types)
        refused = refused || equalIgnoringCase(t.name, name);
    if (refused) {
        setError(typeNameRule);
        return false;
    }
    VaultContent next = m_content;
    next.types.append(ItemType{uuidText(QUuid::createUuid()), name, kind});
    if (!persist(next)) return false;
    showNotice(QStringLiteral("已添加项目类型"));
    return true;
}

bool AppModel::deleteType(const QString& id, const std::optional<QString>& migrateTo) {
    const auto found = std::find_if(m_content.types.cbegin(), m_content.types.cend(),
                                    [&](const ItemType& t) { return VaultText::equal(t.id, id); });
    if (found == m_content.types.cend()) {
        setError(typeGone);
        return false;
    }
    const ItemType deleted = *found;
    if (m_content.types.size() < 2) {
        setError(lastType);
        return false;
    }
    std::optional<ItemType> destination;
    if (migrateTo) {
        for (const ItemType& t : m_content.types) {
            if (VaultText::equal(t.id, *migrateTo) && !VaultText::equal(t.id, id)) {
                destination = t;
                break;
            }
        }
    }
    if (!destination && itemCountOfType(id) > 0) {
        setError(typeDestinationMissing);
        return false;
    }
    VaultContent next = m_content;
    if (destination) {
        const double now = m_clock->now();
        for (VaultItem& item : next.items) {
            if (VaultText::equal(item.effectiveTypeID(), id)) {
                item.typeID = destination->id;
                item.kind = destination->kind;
                item.updatedAt = now;
            }
        }
    }
    next.types.removeIf([&](const ItemType& t) { return VaultText::equal(t.id, id); });
    if (!persist(next)) return false;
    if (VaultText::equal(m_filter, deleted.name)) selectFilter(destination ? destination->name : allItemsFilter());
    showNotice(QStringLiteral("已删除类型，项目资料已保留"));
    return true;
}
