/*
 * Adds, renames and deletes categories and adds and deletes item types, moving the affected items
 * along. The methods that prepare a change check the input against the current content and either
 * set an error and return nothing, or return a Change. Its first part builds new content from a
 * captured copy, and its second updates filter and notice once the write is done. The same Change
 * goes through apply for a direct call or applyInBackground for a coroutine, so both ways share
 * their rules.
 */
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
// Counted in graphemes, so a letter with a combining accent is one. A name of 30 passes and one of
// 31 is refused.
constexpr int maximumNameLength = 30;

bool equalIgnoringCase(const QString& a, const QString& b) {
    // Normalising first makes a composed and a decomposed accent compare as the same text;
    // ignoring case makes "Work" clash with "work".
    return QString::compare(VaultText::nfc(a), VaultText::nfc(b), Qt::CaseInsensitive) == 0;
}

bool containsExactly(const QStringList& list, const QString& name) {
    return std::any_of(list.cbegin(), list.cend(), [&](const QString& c) { return VaultText::equal(c, name); });
}

} // namespace

// Returns the trimmed name, or sets the error and returns nothing. Callers must store the returned
// name, not the proposed one.
std::optional<QString> AppModel::validatedCategoryName(const QString& proposed,
                                                       const std::optional<QString>& excluding) {
    const QString name = VaultText::trimmed(proposed);
    bool refused = name.isEmpty() || VaultText::graphemeCount(name) > maximumNameLength ||
                   VaultText::equal(name, allItemsFilter()) || VaultText::equal(name, trashFilter()) ||
                   VaultText::equal(name, uncategorized());
    // Types and categories must not share a name, because m_filter holds either kind as plain text
    // and could not tell them apart.
    for (const ItemType& t : m_content.types)
        refused = refused || equalIgnoringCase(t.name, name);
    for (const QString& c : categoryOptions()) {
        // A rename skips its own old name, so changing "work" to "Work" is not refused as a clash
        // with itself.
        if (excluding && VaultText::equal(c, *excluding)) continue;
        refused = refused || equalIgnoringCase(c, name);
    }
    if (refused) {
        setError(categoryNameRule);
        return std::nullopt;
    }
    return name;
}

std::optional<AppModel::Change> AppModel::categoryAdding(const QString& proposed) {
    const std::optional<QString> name = validatedCategoryName(proposed, std::nullopt);
    if (!name) return std::nullopt;
    // The build captures values only and leaves the model alone, which lets it run away from the
    // model's thread. The second function uses the model and belongs after the write.
    return Change{[base = m_content, name = *name] {
                      VaultContent next = base;
                      next.categories.append(name);
                      return next;
                  },
                  [this] { showNotice(QStringLiteral("已新建分类")); }};
}

// Has three outcomes: nothing when an error was set, an empty Change when the name stays the same,
// and a full Change otherwise. Callers must test for the empty one before applying it.
std::optional<AppModel::Change> AppModel::categoryRenaming(const QString& oldNameRef, const QString& proposed) {
    // The caller's name may live in the content that the write replaces.
    const QString oldName = oldNameRef;
    if (!containsExactly(customCategories(), oldName)) {
        setError(categoryGone);
        return std::nullopt;
    }
    const std::optional<QString> validated = validatedCategoryName(proposed, oldName);
    if (!validated) return std::nullopt;
    const QString name = *validated;
    if (VaultText::equal(name, oldName)) return Change{};
    // The time is taken once here, so the items changed by one rename share the same updatedAt.
    auto build = [base = m_content, oldName, name, now = m_clock->now()] {
        VaultContent next = base;
        for (QString& c : next.categories)
            if (VaultText::equal(c, oldName)) c = name;
        // Items refer to their category by name, so they must be renamed in the same content as
        // the list. Otherwise they would point to a category that no longer exists.
        for (VaultItem& item : next.items) {
            if (VaultText::equal(item.category, oldName)) {
                item.category = name;
                item.updatedAt = now;
            }
        }
        return next;
    };
    auto written = [this, oldName, name] {
        // An active filter on the old name would match nothing after the rename, so it follows to
        // the new one.
        if (VaultText::equal(m_filter, oldName)) selectFilter(name);
        showNotice(QStringLiteral("已重命名分类"));
    };
    return Change{std::move(build), std::move(written)};
}

std::optional<AppModel::Change> AppModel::categoryDeleting(const QString& nameRef, const QString& moveItemsToRef) {
    // The caller's names may live in the content that the write replaces.
    const QString name = nameRef;
    const QString moveItemsTo = moveItemsToRef;
    if (!containsExactly(customCategories(), name)) {
        setError(categoryGone);
        return std::nullopt;
    }
    // The destination may be any entry of categoryOptions(), while the category to delete must be
    // a custom one. Moving to itself is refused because the items would keep the name being
    // removed.
    if (VaultText::equal(moveItemsTo, name) || !containsExactly(categoryOptions(), moveItemsTo)) {
        setError(invalidDestination);
        return std::nullopt;
    }
    auto build = [base = m_content, name, moveItemsTo, now = m_clock->now()] {
        VaultContent next = base;
        // The list entry and the items change in one content, so a single write covers both and no
        // half-moved state is stored.
        next.categories.removeIf([&](const QString& c) { return VaultText::equal(c, name); });
        for (VaultItem& item : next.items) {
            if (VaultText::equal(item.category, name)) {
                item.category = moveItemsTo;
                item.updatedAt = now;
            }
        }
        return next;
    };
    auto written = [this, name, moveItemsTo] {
        if (VaultText::equal(m_filter, name)) selectFilter(moveItemsTo);
        showNotice(QStringLiteral("已删除分类，项目资料已保留"));
    };
    return Change{std::move(build), std::move(written)};
}

bool AppModel::addCategory(const QString& name) {
    return apply(categoryAdding(name));
}

bool AppModel::renameCategory(const QString& oldName, const QString& newName) {
    const std::optional<Change> change = categoryRenaming(oldName, newName);
    // The same name: nothing to write.
    if (change && !change->build) return true;
    return apply(change);
}

bool AppModel::deleteCategory(const QString& name, const QString& moveItemsTo) {
    return apply(categoryDeleting(name, moveItemsTo));
}

// Parameters are taken by value because the coroutine can outlive the caller's strings.
QCoro::Task<bool> AppModel::addCategoryInBackground(QString name) {
    // Tested before the change is prepared, so a call refused for being busy sets no validation
    // error and copies no content.
    if (m_busy) co_return false;
    QCoro::Task<bool> writing = applyInBackground(categoryAdding(name));
    const bool done = co_await writing;
    co_return done;
}

QCoro::Task<bool> AppModel::renameCategoryInBackground(QString oldName, QString newName) {
    if (m_busy) co_return false;
    std::optional<Change> change = categoryRenaming(oldName, newName);
    // An unchanged name counts as done without a write. A missing change goes on to
    // applyInBackground instead, like a refused name elsewhere.
    if (change && !change->build) co_return true;
    QCoro::Task<bool> writing = applyInBackground(std::move(change));
    const bool done = co_await writing;
    co_return done;
}

QCoro::Task<bool> AppModel::deleteCategoryInBackground(QString name, QString moveItemsTo) {
    if (m_busy) co_return false;
    QCoro::Task<bool> writing = applyInBackground(categoryDeleting(name, moveItemsTo));
    const bool done = co_await writing;
    co_return done;
}

// Items in the trash are counted too, since deletedAt is not looked at.
int AppModel::itemCountInCategory(const QString& category) const {
    return int(std::count_if(m_content.items.cbegin(), m_content.items.cend(),
                             [&](const VaultItem& item) { return VaultText::equal(item.category, category); }));
}

// Compares the effective type ID, as typeDeleting does when it moves items, so the count and the
// move agree on which items belong to the type.
int AppModel::itemCountOfType(const QString& typeID) const {
    return int(std::count_if(m_content.items.cbegin(), m_content.items.cend(),
                             [&](const VaultItem& item) { return VaultText::equal(item.effectiveTypeID(), typeID); }));
}

std::optional<AppModel::Change> AppModel::typeAdding(const QString& proposed, ItemKind kind) {
    const QString name = VaultText::trimmed(proposed);
    bool refused = name.isEmpty() || VaultText::graphemeCount(name) > maximumNameLength ||
                   containsExactly(categoryOptions(), name) || VaultText::equal(name, allItemsFilter()) ||
                   VaultText::equal(name, trashFilter());
    for (const ItemType& t : m_content.types)
        refused = refused || equalIgnoringCase(t.name, name);
    if (refused) {
        setError(typeNameRule);
        return std::nullopt;
    }
    // The ID is created once, when the change is prepared, so running the build again would give
    // the same type and not a second one.
    return Change{[base = m_content, type = ItemType{uuidText(QUuid::createUuid()), name, kind}] {
                      VaultContent next = base;
                      next.types.append(type);
                      return next;
                  },
                  [this] { showNotice(QStringLiteral("已添加项目类型")); }};
}

// Deletes a type and moves its items to migrateTo. That destination may be left out only when no
// item uses the type.
std::optional<AppModel::Change> AppModel::typeDeleting(const QString& idRef, const std::optional<QString>& migrateTo) {
    const QString id = idRef;
    const auto found = std::find_if(m_content.types.cbegin(), m_content.types.cend(),
                                    [&](const ItemType& t) { return VaultText::equal(t.id, id); });
    if (found == m_content.types.cend()) {
        setError(typeGone);
        return std::nullopt;
    }
    const ItemType deleted = *found;
    // One type must always remain: with two types one can go, with one the call is refused.
    if (m_content.types.size() < 2) {
        setError(lastType);
        return std::nullopt;
    }
    std::optional<ItemType> destination;
    if (migrateTo) {
        // An unknown destination, or the deleted type itself, leaves destination empty, just as if
        // none had been given.
        for (const ItemType& t : m_content.types) {
            if (VaultText::equal(t.id, *migrateTo) && !VaultText::equal(t.id, id)) {
                destination = t;
                break;
            }
        }
    }
    // With three items and no valid destination the deletion is refused; with none it goes ahead.
    // Trashed items count as well, since they need a type if they are restored.
    if (!destination && itemCountOfType(id) > 0) {
        setError(typeDestinationMissing);
        return std::nullopt;
    }
    auto build = [base = m_content, id, destination, now = m_clock->now()] {
        VaultContent next = base;
        if (destination) {
            for (VaultItem& item : next.items) {
                if (VaultText::equal(item.effectiveTypeID(), id)) {
                    // ID and kind are set together so that an item's kind matches its new type.
                    item.typeID = destination->id;
                    item.kind = destination->kind;
                    item.updatedAt = now;
                }
            }
        }
        next.types.removeIf([&](const ItemType& t) { return VaultText::equal(t.id, id); });
        return next;
    };
    auto written = [this, deletedName = deleted.name, destination] {
        // The filter moves to the destination's name, or to all items when the type was unused and
        // had no destination.
        if (VaultText::equal(m_filter, deletedName)) selectFilter(destination ? destination->name : allItemsFilter());
        showNotice(QStringLiteral("已删除类型，项目资料已保留"));
    };
    return Change{std::move(build), std::move(written)};
}

bool AppModel::addType(const QString& name, ItemKind kind) {
    return apply(typeAdding(name, kind));
}

bool AppModel::deleteType(const QString& id, const std::optional<QString>& migrateTo) {
    return apply(typeDeleting(id, migrateTo));
}

QCoro::Task<bool> AppModel::addTypeInBackground(QString name, ItemKind kind) {
    if (m_busy) co_return false;
    QCoro::Task<bool> writing = applyInBackground(typeAdding(name, kind));
    const bool done = co_await writing;
    co_return done;
}

QCoro::Task<bool> AppModel::deleteTypeInBackground(QString id, std::optional<QString> migrateTo) {
    if (m_busy) co_return false;
    QCoro::Task<bool> writing = applyInBackground(typeDeleting(id, migrateTo));
    const bool done = co_await writing;
    co_return done;
}
