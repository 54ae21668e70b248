#pragma once

#include "vault/ItemList.h"
#include "vault/VaultItem.h"

#include <QHash>
#include <QListView>
#include <QTimer>
#include <functional>
#include <optional>

class AppModel;
class QMenu;
class VaultItemListModel;

// One quick-copy button of a row.
struct QuickCopyButton {
    QString value;
    QString label; // the copy notice's label and the button's help text
    QString symbol;
    QString identifier; // "quick-<id>-复制账号" or "quick-<id>-复制密码"
};

// The quick-copy group of a row: nothing at all (trash, bare notes), or two slots of which an empty one is a
// blank 32 × 32 space.
struct QuickCopyGroup {
    bool shown = false;
    std::optional<QuickCopyButton> account;
    std::optional<QuickCopyButton> secret;
};

// The item list: the listed items of the session as one painted row each, with quick copy, hover, the
// keyboard (Up, Down, Return) and a context menu per row. The list never writes vault data itself except a
// restore; editing and deleting go to the owner.
class VaultList : public QListView {
    Q_OBJECT
public:
    using ItemAction = std::function<void(const VaultItem&)>;

    VaultList(AppModel& model, ItemAction onEdit, ItemAction onDelete, QWidget* parent = nullptr);
    ~VaultList() override;

    // The listed items (AppModel::visibleItems), as the owner computed them.
    void setItems(const ItemList& items);
    const ItemList& items() const;
    VaultItemListModel* itemModel() const { return m_model; }

    // Derived from the width the list is given.
    static constexpr int wideThreshold = 580;
    bool wide() const { return width() >= wideThreshold; }
    static qreal itemColumnWidth(int width) { return (width - 132) * 0.51; }

    // Row click, arrow keys and Return; the keys report whether they were handled.
    void select(const VaultItem& item);
    bool moveSelection(int step);
    bool editSelection();
    void hoverChanged(bool entered, const QUuid& item);
    std::optional<QUuid> hovered() const { return m_hovered; }
    bool listFocused() const { return hasFocus(); }

    static QuickCopyGroup quickCopyButtons(const VaultItem& item);
    // The row's context menu (the caller owns it).
    QMenu* contextMenu(const VaultItem& item, QWidget* parent = nullptr);
    // The menu key (Menu, Shift+F10): the selected row's menu, opened at that row; false when no listed row is
    // selected.
    bool openSelectionMenu();

    // Geometry of a row, in viewport coordinates, for painting and hit testing.
    struct RowGeometry {
        QRectF row;
        QRectF avatar;
        QRectF texts;
        QRectF account; // empty when narrow
        QRectF accountSlot;
        QRectF secretSlot;
    };
    RowGeometry rowGeometry(const QRect& cell) const;
    // Rectangle of a quick-copy button in viewport coordinates, or an empty one.
    QRect quickCopyRect(const QUuid& item, const QString& identifier) const;
    bool copiedRecently(const QString& identifier) const { return m_copied.contains(identifier); }
    bool isSelected(const QUuid& id) const;
    QWidget* headerRow() const { return m_header; }
    QString subtitle(const VaultItem& item) const;

    static constexpr int rowHeight = 64;
    static constexpr int rowSpacing = 4;
    static constexpr int headerHeight = 36;

signals:
    void editRequested(const VaultItem& item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct CopyHit {
        int row = -1;
        QuickCopyButton button;
    };
    std::optional<CopyHit> copyButtonAt(const QPoint& pos) const;
    void performCopy(const QuickCopyButton& button);
    void updateHover(const QPoint& pos);
    void layoutHeader();

    AppModel& m_app;
    ItemAction m_onEdit;
    ItemAction m_onDelete;
    VaultItemListModel* m_model;
    QWidget* m_header;
    std::optional<QUuid> m_hovered;
    QString m_hoveredCopy;
    QString m_pressedCopy;
    int m_pressedRow = -1;
    QHash<QString, QTimer*> m_copied;
};
