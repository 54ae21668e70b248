/*
 * Merges the items of an import preview into the vault content. The build skips items whose
 * identity is already present, gives the rest a type and a free ID, and adds missing categories.
 * It counts what it added in a shared integer, which the notice reads after the write.
 */
#include "session/AppModel.h"

#include "vault/ImportIdentity.h"
#include "vault/ImportPreview.h"
#include "vault/VaultText.h"

#include <QSet>

std::optional<AppModel::Change> AppModel::importing(const ImportPreview& preview) {
    // The build falls back to the first type, so the list must not be empty.
    if (m_content.types.isEmpty()) {
        setError(QStringLiteral("密码库中没有项目类型，无法导入。请先添加一种项目类型。"));
        return std::nullopt;
    }
    // Counted by the build, read once the write is done.
    auto added = std::make_shared<int>(0);
    auto build = [base = m_content, items = preview.items, added] {
        VaultContent next = base;
        // The set grows with each accepted item, so repeats within the preview are caught too. For
        // a preview of A, A, B with B already in the set, one item is added.
        QSet<ImportIdentity> seen = liveIdentities(next.items);
        QSet<QUuid> ids;
        for (const VaultItem& item : next.items)
            ids.insert(item.id);
        *added = 0;
        for (VaultItem item : items) {
            const ImportIdentity identity = ImportIdentity::of(item);
            if (seen.contains(identity)) continue;
            seen.insert(identity);
            // Takes the first type of the same kind, or else the first type of all, in which case
            // the item's kind changes to match.
            const ItemType* type = &next.types.first();
            for (const ItemType& t : next.types) {
                if (t.kind == item.kind) {
                    type = &t;
                    break;
                }
            }
            item.typeID = type->id;
            item.kind = type->kind;
            // Two items with one id would make the vault fail its own integrity check.
            while (ids.contains(item.id))
                item.id = QUuid::createUuid();
            ids.insert(item.id);
            next.items.append(item);
            ++*added;
        }
        // Goes over the preview as given, skipped duplicates included, so a category can be added
        // even when none of its items were.
        for (const VaultItem& item : items) {
            if (std::none_of(next.categories.cbegin(), next.categories.cend(),
                             [&](const QString& c) { return VaultText::equal(c, item.category); }))
                next.categories.append(item.category);
        }
        return next;
    };
    auto written = [this, added] {
        showNotice(QStringLiteral("已导入 ") + QString::number(*added) + QStringLiteral(" 个项目"));
    };
    return Change{std::move(build), std::move(written)};
}

bool AppModel::importItems(const ImportPreview& preview) {
    return apply(importing(preview));
}

QCoro::Task<bool> AppModel::importItemsInBackground(ImportPreview preview) {
    if (m_busy) co_return false;
    QCoro::Task<bool> writing = applyInBackground(importing(preview));
    const bool done = co_await writing;
    co_return done;
}
