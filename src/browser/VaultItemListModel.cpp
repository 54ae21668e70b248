/*
 * Serves a snapshot of items to the list view and answers which row an id has. setItems() replaces
 * the items, the type names and both row caches inside one model reset. After that rowOf() fills
 * the caches on demand, although it is const, first by scanning and later through a hash table.
 */
#include "browser/VaultItemListModel.h"

#include "vault/VaultText.h"

void VaultItemListModel::setItems(ItemList items, const QList<ItemType>& types)
{
    beginResetModel();
    m_items = std::move(items);
    m_typeNames.clear();
    for (const ItemType& type : types) {
        // Ids are compared in Unicode NFC form here and in typeName(), so differently composed
        // spellings of one id match. Of several types with the same key the first keeps its name.
        const QString key = VaultText::nfc(type.id);
        if (!m_typeNames.contains(key)) m_typeNames.insert(key, type.name);
    }
    // Both caches refer to rows of the old snapshot and must be empty before endResetModel() lets
    // the view ask again.
    m_rows.clear();
    m_rowsReady = false;
    m_scannedRows.clear();
    endResetModel();
}

int VaultItemListModel::rowOf(const QUuid& id) const
{
    // The first few ids asked after a reset (the selection, the hovered row; most often near the top) are found by
    // a scan, cheaper than building the table. A repeated id gives its first row either way.
    if (!m_rowsReady) {
        for (const auto& [known, row] : std::as_const(m_scannedRows))
            if (known == id) return row;
        // Misses are remembered as -1 too. After A, B and C were scanned, a fourth id D builds the
        // table.
        if (m_scannedRows.size() < 3) {
            int row = -1;
            for (qsizetype i = 0; i < m_items.size(); ++i) {
                if (m_items[i].id == id) {
                    row = int(i);
                    break;
                }
            }
            m_scannedRows.append({id, row});
            return row;
        }
    }
    if (!m_rowsReady) {
        m_rows.reserve(m_items.size());
        for (int i = int(m_items.size()) - 1; i >= 0; --i) // the first row of an id is inserted last
            m_rows.insert(m_items[i].id, i);
        m_rowsReady = true;
    }
    return m_rows.value(id, -1);
}

QString VaultItemListModel::typeName(const VaultItem& item) const
{
    const auto found = m_typeNames.constFind(VaultText::nfc(item.effectiveTypeID()));
    // An item whose type is not in the table shows the raw value of its kind.
    return found != m_typeNames.cend() ? *found : ItemKinds::rawValue(item.kind);
}

QString VaultItemListModel::identifier(const QUuid& id)
{
    return QStringLiteral("item-") + uuidText(id);
}

QString VaultItemListModel::accessibleLabel(const VaultItem& item, const QString& typeName)
{
    const QString account = item.username.isEmpty() ? QStringLiteral("无账号") : item.username;
    return item.name + QStringLiteral("，") + typeName + QStringLiteral("，") + account;
}

int VaultItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant VaultItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const VaultItem& row = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.name;
    case Qt::AccessibleTextRole: return accessibleLabel(row, typeName(row));
    case Qt::AccessibleDescriptionRole: return QStringLiteral("选择并查看项目详情；上下方向键切换项目");
    case IdentifierRole: return identifier(row.id);
    case TypeNameRole: return typeName(row);
    case UsernameRole: return row.username;
    case IdRole: return row.id;
    default: return {};
    }
}
