#pragma once

#include "vault/ItemList.h"
#include "vault/VaultItem.h"

#include <QAbstractListModel>
#include <optional>

class AppModel;

// The panel's ranked results as a list model; the rows are painted by QuickAccessResultDelegate.
class QuickAccessResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, SelectedRole, IdentifierRole, BusyRole };

    explicit QuickAccessResultModel(const AppModel& model, QObject* parent = nullptr);

    // Replaces the rows (a reset only when the list of ids changed) and the selection.
    void setResults(const ItemList& items, const std::optional<QUuid>& selected);
    const ItemList& items() const { return m_items; }
    const VaultItem& item(int row) const { return m_items.at(row); }
    int rowOf(const std::optional<QUuid>& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const AppModel& m_model;
    ItemList m_items;
    std::optional<QUuid> m_selected;
};
