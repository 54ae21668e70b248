/*
 * Serves the ranked results to a view. Rows and selection change only through setResults(), which
 * chooses between a full reset and a plain data update. Subtitles and the busy state are not
 * stored but asked of the AppModel at each data() call.
 */
#include "quickaccess/QuickAccessResultModel.h"

#include "quickaccess/QuickAccessView.h"
#include "session/AppModel.h"

QuickAccessResultModel::QuickAccessResultModel(const AppModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
}

void QuickAccessResultModel::setResults(const ItemList& items, const std::optional<QUuid>& selected)
{
    // Order counts as well as content: the same ids in another order are different rows. Unchanged
    // ids avoid the reset, which would make an attached view lose its current index.
    bool sameRows = items.size() == m_items.size();
    for (qsizetype i = 0; sameRows && i < items.size(); ++i)
        sameRows = items[i].id == m_items[i].id;
    if (!sameRows) {
        beginResetModel();
        m_items = items;
        m_selected = selected;
        endResetModel();
        return;
    }
    m_items = items;
    m_selected = selected;
    // An empty list has no first or last index to report.
    if (!m_items.isEmpty()) emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

int QuickAccessResultModel::rowOf(const std::optional<QUuid>& id) const
{
    if (!id) return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == *id) return int(i);
    }
    return -1;
}

int QuickAccessResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant QuickAccessResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const VaultItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return item.name;
    case SubtitleRole: return QuickAccessView::subtitle(m_model, item);
    // With nothing selected the optional is empty and equals no id, so every row answers false.
    case SelectedRole: return m_selected == item.id;
    case IdentifierRole: return QStringLiteral("quickItem-") + uuidText(item.id);
    case BusyRole: return m_model.busy();
    case Qt::AccessibleTextRole: return item.name + QStringLiteral("，") + QuickAccessView::subtitle(m_model, item);
    default: return {};
    }
}
