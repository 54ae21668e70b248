#pragma once

#include "vault/VaultItem.h"

#include <QStyledItemDelegate>

// Paints one result row of the quick-access panel: avatar, name, subtitle, the selection and the copy buttons.
class QuickAccessResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 53;
    static constexpr int rowSpacing = 3;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a row's copy button lies inside the row's rectangle; empty when the row has no such button.
    static QRect copyButtonRect(const QRect& row, const VaultItem& item, bool password);
    // Text of a copy button (tooltip and accessible name).
    static QString copyButtonText(const VaultItem& item, bool password);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
