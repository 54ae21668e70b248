/*
 * Saves, trashes, deletes and restores items, and copies values to the clipboard for a limited
 * time. Each content change is made as a function that builds new content from a captured copy:
 * direct calls run it at once and pass the result to persist, coroutines hand it to persistBuilt.
 * Selection, filter and notice change only after a successful write. A save can also compare the
 * stored item with the one the edit began from, and keeps the edit as a separate copy if they
 * differ.
 */
#include "session/AppModel.h"

#include "vault/VaultText.h"

namespace {

const QString nameMissing = QStringLiteral("请填写项目名称。");
const QString typeMissing = QStringLiteral("此项目类型已删除，请重新选择。");
const QString categoryMissing = QStringLiteral("分类已删除或重命名，请重新选择所属分类。");
const QString editCopySuffix = QStringLiteral("（编辑副本）");
const QString editCopyNotice = QStringLiteral("原项目在编辑期间发生变化，已将你的修改保存为独立副本");

} // namespace

// Checks name, type and category, fills stored with the item as it will be written, and returns
// the function that builds the content. On a refusal the error is set and stored is left
// untouched.
std::optional<AppModel::ContentBuild> AppModel::contentSaving(const VaultItem& item, VaultItem& stored) {
    const QString name = VaultText::trimmed(item.name);
    if (name.isEmpty()) {
        setError(nameMissing);
        return std::nullopt;
    }
    const QString typeKey = item.effectiveTypeID();
    const ItemType* type = nullptr;
    for (const ItemType& t : m_content.types) {
        if (VaultText::equal(t.id, typeKey)) {
            type = &t;
            break;
        }
    }
    if (!type) {
        setError(typeMissing);
        return std::nullopt;
    }
    const QStringList options = categoryOptions();
    if (std::none_of(options.cbegin(), options.cend(),
                     [&](const QString& c) { return VaultText::equal(c, item.category); })) {
        setError(categoryMissing);
        return std::nullopt;
    }

    stored = item;
    stored.name = name;
    stored.updatedAt = m_clock->now();
    // ID and kind come from the type that was found, so an item that only had an effective type
    // gets an explicit one.
    stored.typeID = type->id;
    stored.kind = type->kind;

    // The copy of a hundred thousand items that a change makes is left to whoever builds the content.
    const QList<VaultItem>& items = m_content.items;
    // Minus one means a new item. For IDs a, b, c, saving b gives 1 and replaces it in place,
    // while saving d leaves -1 and appends it.
    qsizetype at = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == stored.id) {
            at = i;
            break;
        }
    }
    // The index stays valid because base is copied from the same content that was just searched.
    return ContentBuild([base = m_content, stored, at] {
        VaultContent next = base;
        if (at >= 0)
            next.items[at] = stored;
        else
            next.items.append(stored);
        return next;
    });
}

void AppModel::savedItem(const VaultItem& stored) {
    setSelected(stored.id);
    // Filter and query are reset so that the saved item is listed even if it did not match them.
    setFilter(allItemsFilter());
    setQuery(QString());
    showNotice(QStringLiteral("已加密保存"));
}

bool AppModel::save(const VaultItem& item) {
    VaultItem stored;
    const std::optional<ContentBuild> build = contentSaving(item, stored);
    if (!build || !persist((*build)())) return false;
    savedItem(stored);
    return true;
}

namespace {

// The item a save stores: the edit itself, or, when the stored item changed or went away during the edit, a copy.
VaultItem editToStore(const QList<VaultItem>& items, const VaultItem& item, const VaultItem& original, bool& asCopy) {
    // Looks for the original's ID, since that is the item the edit started from.
    const VaultItem* stored = nullptr;
    for (const VaultItem& existing : items) {
        if (existing.id == original.id) {
            stored = &existing;
            break;
        }
    }
    // An ID that is not in the list counts as changed, so an item deleted for good during the edit
    // comes back as a copy.
    asCopy = !(stored && *stored == original);
    if (!asCopy) return item;
    VaultItem copy = item;
    // The new ID makes contentSaving append the copy and leave the changed item as it is. Clearing
    // deletedAt keeps the copy out of the trash.
    copy.id = QUuid::createUuid();
    copy.name = item.name + editCopySuffix;
    copy.deletedAt.reset();
    return copy;
}

} // namespace

bool AppModel::save(const VaultItem& item, const VaultItem& original, bool detectConflict) {
    if (!detectConflict) return save(item);
    bool asCopy = false;
    const VaultItem edit = editToStore(m_content.items, item, original, asCopy);
    if (!save(edit)) return false;
    // Comes after save has shown its own notice, so the message about the copy is the later one.
    if (asCopy) showNotice(editCopyNotice);
    return true;
}

QCoro::Task<bool> AppModel::saveInBackground(VaultItem item, VaultItem original, bool detectConflict) {
    if (m_busy) co_return false;
    bool asCopy = false;
    // The comparison uses the content at the start of the call, before the write begins.
    const VaultItem edit = detectConflict ? editToStore(m_content.items, item, original, asCopy) : item;
    VaultItem stored;
    std::optional<ContentBuild> build = contentSaving(edit, stored);
    if (!build) co_return false;
    // Captures stored by value, so the callback does not depend on the coroutine's local variable.
    auto written = [this, stored, asCopy] {
        savedItem(stored);
        if (asCopy) showNotice(editCopyNotice);
    };
    QCoro::Task<bool> writing = persistBuilt(std::move(*build), std::move(written));
    const bool saved = co_await writing;
    co_return saved;
}

namespace {

// The content with the item moved to the trash or deleted for good; made from values, on any thread.
AppModel::ContentBuild removal(const VaultContent& base, const QUuid& id, bool permanently, double now) {
    return [base, id, permanently, now] {
        VaultContent next = base;
        if (permanently) {
            // Deletes the entry itself, whereas the other branch only marks it and restoration can
            // undo that. An unknown ID leaves the content unchanged in both.
            next.items.removeIf([&](const VaultItem& item) { return item.id == id; });
        } else {
            for (VaultItem& item : next.items) {
                if (item.id == id) {
                    item.deletedAt = now;
                    item.updatedAt = now;
                    break;
                }
            }
        }
        return next;
    };
}

AppModel::ContentBuild restoration(const VaultContent& base, const QUuid& id, double now) {
    return [base, id, now] {
        VaultContent next = base;
        for (VaultItem& item : next.items) {
            if (item.id == id) {
                item.deletedAt.reset();
                // Restoring counts as a change of the item, so its time moves forward as it does
                // on removal.
                item.updatedAt = now;
                break;
            }
        }
        return next;
    };
}

QString removedNotice(bool permanently) {
    return permanently ? QStringLiteral("项目已永久删除；独立备份不受影响") : QStringLiteral("已移至回收站");
}

} // namespace

void AppModel::removeItem(const QUuid& id, bool permanently) {
    // A failed write returns before the selection and the notice are touched.
    if (!persist(removal(m_content, id, permanently, m_clock->now())())) return;
    selectFirstVisible();
    showNotice(removedNotice(permanently));
}

void AppModel::restoreItem(const QUuid& id) {
    if (!persist(restoration(m_content, id, m_clock->now())())) return;
    showNotice(QStringLiteral("已恢复项目"));
    selectFirstVisible();
}

QCoro::Task<bool> AppModel::removeItemInBackground(QUuid id, bool permanently) {
    auto written = [this, permanently] {
        // The selected item may be the one that left the list, so the selection is set anew.
        selectFirstVisible();
        showNotice(removedNotice(permanently));
    };
    QCoro::Task<bool> writing = persistBuilt(removal(m_content, id, permanently, m_clock->now()), std::move(written));
    const bool done = co_await writing;
    co_return done;
}

QCoro::Task<bool> AppModel::restoreItemInBackground(QUuid id) {
    auto written = [this] {
        showNotice(QStringLiteral("已恢复项目"));
        selectFirstVisible();
    };
    QCoro::Task<bool> writing = persistBuilt(restoration(m_content, id, m_clock->now()), std::move(written));
    const bool done = co_await writing;
    co_return done;
}

// Copies a value and clears it after the set time, unless the clipboard has changed since. An
// empty value leaves the clipboard as it is.
void AppModel::copy(const QString& value, const QString& label) {
    if (value.isEmpty()) return;
    recordActivity();
    m_clipboard->setSecretText(value, m_durations.clipboard);
    // Read after the text is set, so the number identifies this copy.
    const qint64 change = m_clipboard->changeCount();
    m_clipboardChange = change;
    // With this as context, the timer does not fire into a destroyed model.
    QTimer::singleShot(m_durations.clipboard, Qt::PreciseTimer, this, [this, change] {
        // Say this copy got 7. If a second copy got 8, m_clipboardChange is 8 and this timer
        // leaves the clearing to the second one. If another program wrote instead,
        // m_clipboardChange is still 7 but the clipboard's count is not, so its content is kept.
        if (m_clipboardChange != change) return;
        if (m_clipboard->changeCount() == change) m_clipboard->clear();
        m_clipboardChange.reset();
    });
    showNotice(QStringLiteral("已复制") + label + QStringLiteral("，30 秒后清除本次复制内容"));
}
