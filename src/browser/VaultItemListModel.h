#pragma once

#include "vault/ItemList.h"
#include "vault/ItemType.h"
#include "vault/VaultItem.h"

#include <QAbstractListModel>
#include <QHash>

// The rows of the item list: a snapshot of the listed items with their type names, replaced whole whenever
// the filter, the search text or the vault changes.
class VaultItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1, // "item-" + the id in upper case
        TypeNameRole,
        UsernameRole,
        IdRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setItems(ItemList items, const QList<ItemType>& types);
    const ItemList& items() const { return m_items; }
    const VaultItem& item(int row) const { return m_items.at(row); }
    // Row of the item with this id, or -1.
    int rowOf(const QUuid& id) const;
    QString typeName(const VaultItem& item) const;

    static QString identifier(const QUuid& id);
    static QString accessibleLabel(const VaultItem& item, const QString& typeName);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ItemList m_items;
    QHash<QString, QString> m_typeNames;
    mutable QHash<QUuid, int> m_rows;
    mutable bool m_rowsReady = false;
    // Rows found by a scan since the reset: the same few ids are asked for again and again after one.
    mutable QList<QPair<QUuid, int>> m_scannedRows;
};
