/*
 * Paints the vault's items as rows with quick-copy buttons and turns mouse and keyboard input into
 * calls on the session. The selection belongs to the session, not to the view: clicks and arrow
 * keys set it there, and its change signal scrolls and repaints the list. Painting, hit testing
 * and menu placement all take their positions from rowGeometry(), so what is drawn and what reacts
 * stay aligned. A copy button is known by its identifier, which links press, release, hover and
 * the timed "copied" mark.
 */
#include "browser/VaultList.h"

#include "app/CopyAction.h"
#include "app/ItemAvatar.h"
#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/BrowserText.h"
#include "browser/SlimScrollBar.h"
#include "browser/VaultItemListModel.h"
#include "session/AppModel.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// The label appears in the button's tooltip and goes to the session with the copied value; a Wi-Fi
// item's user name is labelled as a network name.
QString accountCopyLabel(const VaultItem& item)
{
    return item.kind == ItemKind::wifi ? QStringLiteral("网络名称") : QStringLiteral("账号");
}

QString secretCopyLabel(const VaultItem& item)
{
    return item.kind == ItemKind::api ? QStringLiteral("密钥") : QStringLiteral("密码");
}

// Paints the rows; all state (selection, hover, width, copied buttons) is read from the list.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(VaultList* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    // The height is the same for each row, which setUniformItemSizes() relies on; it includes the
    // gap that rowGeometry() leaves above the drawn row.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(200, VaultList::rowHeight + VaultList::rowSpacing);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = m_list->itemModel();
        if (index.row() >= model->rowCount()) return;
        const VaultItem& item = model->item(index.row());
        const VaultList::RowGeometry g = m_list->rowGeometry(option.rect);
        const bool selected = m_list->isSelected(item.id);
        const bool hovered = m_list->hovered() == item.id;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected || hovered) {
            QPainterPath fill;
            fill.addRoundedRect(g.row, 11, 11);
            painter->fillPath(fill, selected ? Palette::softAccent() : Palette::windowBackground());
        }
        if (selected) {
            QPainterPath bar;
            // Subtracting half of the 22 px height centres the bar on the row.
            const QRectF barRect(g.row.left() + 1, g.row.center().y() - 11, 3, 22);
            bar.addRoundedRect(barRect, 1.5, 1.5);
            painter->fillPath(bar, Palette::accent());
        } else if (!hovered) {
            // The line starts under the texts: 14 px inset, 34 px avatar and 12 px gap make 60. It
            // ends at the right inset of 14 and is left out beside the fill of a selected or
            // hovered row.
            const QRectF line(g.row.left() + 60, g.row.bottom() - 0.5, g.row.width() - 60 - 14, 0.5);
            painter->fillRect(line, Palette::withOpacity(Palette::stroke(), 0.55));
        }

        ItemAvatar::paint(*painter, g.avatar, item);

        const QFont nameFont = Typography::system(14, selected ? QFont::DemiBold : QFont::Medium);
        const QFont subtitleFont = Typography::system(11);
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF subtitleMetrics(subtitleFont);
        // Name, 5 px gap and subtitle are centred as one block: with heights of 18 and 14 it is 37
        // px tall and starts 18.5 px above the middle.
        const qreal block = nameMetrics.height() + 5 + subtitleMetrics.height();
        const qreal top = g.texts.center().y() - block / 2;
        painter->setFont(nameFont);
        painter->setPen(Palette::primaryLabel());
        const QRectF nameRect(g.texts.left(), top, g.texts.width(), nameMetrics.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(item.name, Qt::ElideRight, nameRect.width()));
        painter->setFont(subtitleFont);
        painter->setPen(Palette::secondaryLabel());
        const QRectF subtitleRect(g.texts.left(), nameRect.bottom() + 5, g.texts.width(), subtitleMetrics.height());
        painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(m_list->subtitle(item), Qt::ElideRight, subtitleRect.width()));

        // The account rectangle stays empty in the narrow layout, where subtitle() shows the user
        // name instead.
        if (!g.account.isEmpty()) {
            const QFont accountFont = Typography::system(13);
            const QFontMetricsF metrics(accountFont);
            painter->setFont(accountFont);
            const QString account = item.username.isEmpty() ? QStringLiteral("—") : item.username;
            // The pen is still the subtitle's secondary colour; the middle is cut so that the
            // start and the end of a long account stay readable.
            painter->drawText(g.account, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(account, Qt::ElideMiddle, g.account.width()));
        }

        const QuickCopyGroup group = VaultList::quickCopyButtons(item);
        // A missing button leaves its slot blank, so the secret's icon keeps its place in rows
        // without an account.
        const auto paintSlot = [&](const std::optional<QuickCopyButton>& button, const QRectF& rect) {
            if (!button) return;
            // The highlight follows the cursor's position at paint time; m_hoveredCopy merely
            // decides when updateHover() asks for a repaint.
            const QRect hit = m_list->quickCopyRect(item.id, button->identifier);
            const bool over =
                hit.contains(m_list->viewport()->mapFromGlobal(QCursor::pos())) && m_list->viewport()->underMouse();
            CopyAction::paintIcon(*painter, rect, button->symbol, true, over,
                                  m_list->copiedRecently(button->identifier));
        };
        if (group.shown) {
            paintSlot(group.account, g.accountSlot);
            paintSlot(group.secret, g.secretSlot);
        }
        painter->restore();
    }

private:
    VaultList* m_list;
};

// The column titles above the rows, aligned with the row columns.
class HeaderRow : public QWidget {
public:
    explicit HeaderRow(VaultList* list)
        : QWidget(list)
        , m_list(list)
    {
        setObjectName(QStringLiteral("listHeader"));
        // The strip has nothing to click, so mouse events pass through to the list below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QStringList titles() const
    {
        if (m_list->wide()) return {QStringLiteral("项目"), QStringLiteral("账号 / 名称"), QStringLiteral("快捷复制")};
        return {QStringLiteral("项目"), QStringLiteral("快捷复制")};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(Typography::system(11, QFont::Medium));
        painter.setPen(Palette::secondaryLabel());
        // The viewport's width leaves out the scroll bar, as the rows do.
        const qreal w = m_list->viewport()->width();
        // 32 is the row's 18 px margin plus its 14 px inset. In a 600 px viewport the title spans
        // 496 to 568, the same as the buttons in rowGeometry().
        const QRectF copy(w - 32 - 72, 0, 72, height());
        painter.drawText(copy, Qt::AlignCenter, QStringLiteral("快捷复制"));
        if (m_list->wide()) {
            // The width of the whole list goes in here, as in rowGeometry(); using the viewport's
            // in one place alone would shift titles against rows.
            const qreal column = VaultList::itemColumnWidth(m_list->width());
            painter.drawText(QRectF(32, 0, column, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("项目"));
            painter.drawText(QRectF(32 + column + 16, 0, qMax(0.0, copy.left() - 16 - (32 + column + 16)), height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("账号 / 名称"));
        } else {
            painter.drawText(QRectF(32, 0, qMax(0.0, copy.left() - 16 - 32), height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("项目"));
        }
    }

private:
    VaultList* m_list;
};

} // namespace

VaultList::VaultList(AppModel& model, ItemAction onEdit, ItemAction onDelete, QWidget* parent)
    : QListView(parent)
    , m_app(model)
    , m_onEdit(std::move(onEdit))
    , m_onDelete(std::move(onDelete))
    , m_model(new VaultItemListModel(this))
{
    setObjectName(QStringLiteral("itemList"));
    setAccessibleName(QStringLiteral("项目列表"));
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    setUniformItemSizes(true);
    // The view's own selection is off because the session holds the selected id and the delegate
    // paints from it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeSlimScrollBar(verticalScrollBar());
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The viewport is filled with the Base colour; making it transparent lets the surface behind
    // the list show.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    // The header is a child of the list, not of the viewport, and sits in the strip that the top
    // viewport margin keeps free.
    m_header = new HeaderRow(this);
    setViewportMargins(0, headerHeight, 0, 0);
    connect(&m_app, &AppModel::selectedChanged, this, [this] {
        // A selection made elsewhere (search, filter, save) comes into view too.
        if (m_app.selected()) {
            const int row = m_model->rowOf(*m_app.selected());
            // The first row with the list at its top is in view already; asking would lay out every row now.
            const bool inView = row == 0 && verticalScrollBar()->value() == 0 &&
                                viewport()->height() >= rowHeight + rowSpacing;
            // A selected item that the current filter hides has row -1, and the list stays where
            // it is.
            if (row >= 0 && !inView) scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
        }
        // Repaints even without scrolling, because both the old and the new selected row look
        // different now.
        viewport()->update();
    });
}

VaultList::~VaultList() = default;

void VaultList::setItems(const ItemList& items)
{
    m_model->setItems(items, m_app.content().types);
    // A hovered id that is no longer listed is dropped; one that is still listed stays until the
    // pointer moves.
    if (m_hovered && m_model->rowOf(*m_hovered) < 0) m_hovered.reset();
}

const ItemList& VaultList::items() const
{
    return m_model->items();
}

bool VaultList::isSelected(const QUuid& id) const
{
    // With nothing selected the optional is empty and equals no id.
    return m_app.selected() == id;
}

QString VaultList::subtitle(const VaultItem& item) const
{
    // The narrow layout has no account column, so the user name takes the subtitle; a wide row or
    // an item without a user name shows the type.
    if (!wide() && !item.username.isEmpty()) return item.username;
    return m_model->typeName(item);
}

// Items in the trash and items without credential fields get a group that is not shown. Otherwise
// each button exists only for a non-empty value: a password without a user name gives a shown
// group with just the secret button.
QuickCopyGroup VaultList::quickCopyButtons(const VaultItem& item)
{
    QuickCopyGroup group;
    if (item.deletedAt || !item.showsCredentialFields()) return group;
    group.shown = true;
    // The item's id with a fixed suffix keeps the buttons of different rows, and the two of one
    // row, apart. The suffix doesn't follow the visible label, so a Wi-Fi item uses the same one.
    const QString prefix = QStringLiteral("quick-") + uuidText(item.id);
    if (!item.username.isEmpty()) {
        group.account = QuickCopyButton{item.username, accountCopyLabel(item), QStringLiteral("doc.on.doc"),
                                        prefix + QStringLiteral("-复制账号")};
    }
    if (!item.password.isEmpty()) {
        group.secret = QuickCopyButton{item.password, secretCopyLabel(item), QStringLiteral("key.horizontal"),
                                       prefix + QStringLiteral("-复制密码")};
    }
    return group;
}

// Works in the coordinates of the given cell. For a cell from 0 to 600 the row spans 18 to 582 and
// its content 32 to 568. The buttons take 496 to 528 and 536 to 568, the avatar 32 to 66, and the
// texts begin at 78 and, in the narrow layout, end at 480.
VaultList::RowGeometry VaultList::rowGeometry(const QRect& cell) const
{
    RowGeometry g;
    g.row = QRectF(cell.left() + 18, cell.top() + rowSpacing, qMax(0, cell.width() - 36), rowHeight);
    const qreal innerLeft = g.row.left() + 14;
    const qreal innerRight = g.row.right() - 14;
    const qreal cy = g.row.center().y();
    const QRectF group(innerRight - 72, cy - 16, 72, 32);
    g.accountSlot = QRectF(group.left(), group.top(), 32, 32);
    g.secretSlot = QRectF(group.right() - 32, group.top(), 32, 32);
    const qreal buttonRight = group.left() - 16;
    g.avatar = QRectF(innerLeft, cy - 17, 34, 34);
    const qreal textsLeft = g.avatar.right() + 12;
    if (wide()) {
        const qreal column = itemColumnWidth(width());
        // In a tight layout the width stops at 0 instead of turning negative; the same guard
        // protects the other columns.
        g.texts = QRectF(textsLeft, g.row.top(), qMax(0.0, innerLeft + column - textsLeft), rowHeight);
        const qreal accountLeft = innerLeft + column + 16;
        g.account = QRectF(accountLeft, g.row.top(), qMax(0.0, buttonRight - accountLeft), rowHeight);
    } else {
        g.texts = QRectF(textsLeft, g.row.top(), qMax(0.0, buttonRight - textsLeft), rowHeight);
    }
    return g;
}

// Gives the button's place in the viewport, or an empty rectangle when the item isn't listed or
// has no such button. A repeated id is answered for its first row.
QRect VaultList::quickCopyRect(const QUuid& id, const QString& identifier) const
{
    const int row = m_model->rowOf(id);
    if (row < 0) return {};
    const RowGeometry g = rowGeometry(visualRect(m_model->index(row)));
    const QuickCopyGroup group = quickCopyButtons(m_model->item(row));
    if (!group.shown) return {};
    if (group.account && group.account->identifier == identifier) return g.accountSlot.toAlignedRect();
    if (group.secret && group.secret->identifier == identifier) return g.secretSlot.toAlignedRect();
    return {};
}

// Finds the cell first and then tests its two slots; a slot whose button is missing counts as
// plain row, so a click there selects the item.
std::optional<VaultList::CopyHit> VaultList::copyButtonAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return std::nullopt;
    const VaultItem& item = m_model->item(index.row());
    const QuickCopyGroup group = quickCopyButtons(item);
    if (!group.shown) return std::nullopt;
    const RowGeometry g = rowGeometry(visualRect(index));
    if (group.account && g.accountSlot.contains(pos)) return CopyHit{index.row(), *group.account};
    if (group.secret && g.secretSlot.contains(pos)) return CopyHit{index.row(), *group.secret};
    return std::nullopt;
}

void VaultList::performCopy(const QuickCopyButton& button)
{
    m_app.copy(button.value, button.label);
    // For a new identifier operator[] inserts a null pointer, and the reference points into
    // m_copied itself, so the container must not change until the timer has started.
    QTimer*& timer = m_copied[button.identifier];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        const QString identifier = button.identifier;
        connect(timer, &QTimer::timeout, this, [this, identifier] {
            // Taking the entry out before deleting the timer makes the next copy create a new one
            // instead of finding a dead pointer.
            if (QTimer* t = m_copied.take(identifier)) t->deleteLater();
            viewport()->update();
        });
    }
    // Copying again restarts a running timer, so the mark lasts its full time from the latest
    // copy.
    timer->start(CopyAction::resetMilliseconds);
    viewport()->update();
}

void VaultList::select(const VaultItem& item)
{
    m_app.setSelected(item.id);
    m_app.recordActivity();
    // The focus comes to the list so that the arrow keys go on from the clicked row.
    setFocus(Qt::MouseFocusReason);
}

bool VaultList::moveSelection(int step)
{
    const ItemList& list = items();
    if (list.isEmpty()) return false;
    int i = m_app.selected() ? m_model->rowOf(*m_app.selected()) : -1;
    // With no listed selection the start lies just outside the list: of 5 rows, down goes from -1
    // to 0 and up from 5 to 4.
    if (i < 0) i = step > 0 ? -1 : int(list.size());
    // At either end the target is clamped: down from row 4 of 5 stays at 4 and still returns true,
    // so the key isn't passed to the parent.
    const int target = std::clamp(i + step, 0, int(list.size()) - 1);
    m_app.setSelected(list[target].id);
    m_app.recordActivity();
    scrollTo(m_model->index(target), QAbstractItemView::EnsureVisible);
    return true;
}

// Returns false without a selection, for an item in the trash or without an edit callback;
// keyPressEvent() then leaves Return to the parent.
bool VaultList::editSelection()
{
    const std::optional<VaultItem> item = m_app.selectedItem();
    if (!item || item->deletedAt || !m_onEdit) return false;
    m_onEdit(*item);
    return true;
}

void VaultList::hoverChanged(bool entered, const QUuid& item)
{
    if (entered) {
        if (m_hovered == item) return;
        m_hovered = item;
    } else {
        // A leave for an item other than the hovered one is ignored, so it can't clear a newer
        // hover.
        if (m_hovered != item) return;
        m_hovered.reset();
    }
    viewport()->update();
}

// Builds the menu but neither shows nor deletes it; that is up to the caller. The actions capture
// copies of values, id or item, so a list replaced while the menu is open doesn't affect them.
QMenu* VaultList::contextMenu(const VaultItem& item, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("itemMenu"));
    const QUuid id = item.id;
    if (!item.deletedAt) {
        if (!item.username.isEmpty()) {
            QAction* a = menu->addAction(QStringLiteral("复制账号"));
            a->setObjectName(QStringLiteral("copyAccount"));
            const QString value = item.username;
            connect(a, &QAction::triggered, this, [this, value] { m_app.copy(value, QStringLiteral("账号")); });
        }
        if (!item.password.isEmpty()) {
            QAction* a = menu->addAction(QStringLiteral("复制密码"));
            a->setObjectName(QStringLiteral("copyPassword"));
            const QString value = item.password;
            connect(a, &QAction::triggered, this, [this, value] { m_app.copy(value, QStringLiteral("密码")); });
        }
        QAction* edit = menu->addAction(QStringLiteral("编辑项目"));
        edit->setObjectName(QStringLiteral("editItem"));
        edit->setEnabled(bool(m_onEdit));
        connect(edit, &QAction::triggered, this, [this, item] {
            if (m_onEdit) m_onEdit(item);
        });
        menu->addSeparator();
    } else {
        QAction* restore = menu->addAction(QStringLiteral("恢复项目"));
        restore->setObjectName(QStringLiteral("restoreItem"));
        connect(restore, &QAction::triggered, this, [this, id] {
            // The coroutine runs on after its task object is dropped; the result is not used here.
            QCoro::Task<bool> restoring = m_app.restoreItemInBackground(id);
            Q_UNUSED(restoring);
        });
    }
    QAction* remove = menu->addAction(item.deletedAt ? QStringLiteral("永久删除") : QStringLiteral("移至回收站"));
    remove->setObjectName(QStringLiteral("deleteItem"));
    remove->setProperty("destructive", true);
    // Both wordings lead to the same callback; the item passed along carries deletedAt, which
    // tells the two cases apart.
    connect(remove, &QAction::triggered, this, [this, item] {
        if (m_onDelete) m_onDelete(item);
    });
    return menu;
}

void VaultList::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    switch (event->key()) {
    case Qt::Key_Down:
        // Arrow keys may carry the keypad modifier, so it counts as unmodified; combinations such
        // as Shift+Down are left to the parent.
        handled = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier ? moveSelection(+1)
                                                                                                   : false;
        break;
    case Qt::Key_Up:
        handled = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier ? moveSelection(-1)
                                                                                                   : false;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: handled = editSelection(); break;
    case Qt::Key_F10:
        // The window system turns only the Menu key into a context menu event; Shift+F10 is the other menu key.
        handled = event->modifiers() == Qt::ShiftModifier ? openSelectionMenu() : false;
        break;
    // Paging and jumping stay with QListView. Other keys not listed here skip its handling,
    // type-ahead search included.
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: QListView::keyPressEvent(event); return;
    default: break;
    }
    if (handled)
        event->accept();
    else
        event->ignore(); // travels on to the parent
}

// A press just notes its target, a copy button or a row; the action follows in mouseReleaseEvent()
// if the pointer is still on the same target. The base class isn't called, so the view's own
// current index stays out of it.
void VaultList::mousePressEvent(QMouseEvent* event)
{
    m_pressedCopy.clear();
    m_pressedRow = -1;
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (const auto hit = copyButtonAt(pos)) {
        m_pressedCopy = hit->button.identifier;
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(pos);
    // indexAt() answers for the whole cell; the test against the drawn row excludes the gap and
    // the side margins.
    if (index.isValid() && rowGeometry(visualRect(index)).row.contains(pos)) m_pressedRow = index.row();
    event->accept();
}

void VaultList::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (!m_pressedCopy.isEmpty()) {
            const auto hit = copyButtonAt(pos);
            // Comparing identifiers means that a press on one button released over another copies
            // nothing.
            if (hit && hit->button.identifier == m_pressedCopy) performCopy(hit->button);
        } else if (m_pressedRow >= 0) {
            const QModelIndex index = indexAt(pos);
            // Sliding onto another row before the release cancels the selection.
            if (index.isValid() && index.row() == m_pressedRow) select(m_model->item(index.row()));
        }
    }
    m_pressedCopy.clear();
    m_pressedRow = -1;
    event->accept();
}

void VaultList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double-click event in place of the second press; treating it as a press lets two
    // fast clicks on a copy button copy twice.
    mousePressEvent(event);
}

void VaultList::mouseMoveEvent(QMouseEvent* event)
{
    updateHover(event->position().toPoint());
    event->accept();
}

void VaultList::updateHover(const QPoint& pos)
{
    const QModelIndex index = indexAt(pos);
    std::optional<QUuid> now;
    if (index.isValid() && rowGeometry(visualRect(index)).row.contains(pos)) now = m_model->item(index.row()).id;
    if (now != m_hovered) {
        // The old item is left before the new one is entered, which keeps at most one row hovered.
        if (m_hovered) hoverChanged(false, *m_hovered);
        if (now) hoverChanged(true, *now);
    }
    const auto hit = copyButtonAt(pos);
    const QString copy = hit ? hit->button.identifier : QString();
    viewport()->setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Moving between a button and the rest of the same row leaves m_hovered as it is, so the
    // button's highlight needs this repaint of its own.
    if (copy != m_hoveredCopy) {
        m_hoveredCopy = copy;
        viewport()->update();
    }
}

void VaultList::leaveEvent(QEvent* event)
{
    if (m_hovered) hoverChanged(false, *m_hovered);
    m_hoveredCopy.clear();
    QListView::leaveEvent(event);
}

void VaultList::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard the event carries no row: its position is only a guess of the window system's.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (openSelectionMenu())
            event->accept();
        else
            event->ignore();
        return;
    }
    // The scroll area hands a mouse event over in viewport coordinates already.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    QMenu* menu = contextMenu(m_model->item(index.row()), this);
    // popup() returns at once, so the menu has to outlive this function and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool VaultList::openSelectionMenu()
{
    const std::optional<QUuid> selected = m_app.selected();
    const int row = selected ? m_model->rowOf(*selected) : -1;
    if (row < 0) return false;
    const QModelIndex index = m_model->index(row);
    // Scrolling comes first, because visualRect() depends on the scroll position and the menu
    // would otherwise open where the row used to be.
    scrollTo(index, QAbstractItemView::EnsureVisible);
    const RowGeometry g = rowGeometry(visualRect(index));
    QMenu* menu = contextMenu(m_model->item(row), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens at the left edge of the row's texts, at half its height, since there is no
    // pointer position to use.
    menu->popup(viewport()->mapToGlobal(QPointF(g.texts.left(), g.row.center().y()).toPoint()));
    return true;
}

bool VaultList::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto hit = copyButtonAt(help->pos())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("复制") + hit->button.label, viewport());
        } else {
            QToolTip::hideText();
        }
        // Reporting the event as handled keeps the base class from processing a tooltip of its
        // own.
        return true;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
        // The pointer can leave the viewport without leaving the list, for instance onto the
        // scroll bar, so the hover is cleared here as well as in leaveEvent().
        if (m_hovered) hoverChanged(false, *m_hovered);
        m_hoveredCopy.clear();
        break;
    case QEvent::ContextMenu: break;
    default: break;
    }
    return QListView::viewportEvent(event);
}

void VaultList::resizeEvent(QResizeEvent* event)
{
    // The base class lays out first; the repaint then covers a switch between the wide and the
    // narrow layout, which moves the columns of each row.
    QListView::resizeEvent(event);
    layoutHeader();
    viewport()->update();
}

void VaultList::layoutHeader()
{
    // The header spans the area inside the frame, at the height the constructor reserved as the
    // viewport's top margin.
    const QRect area = contentsRect();
    m_header->setGeometry(area.left(), area.top(), area.width(), headerHeight);
    m_header->update();
}

void VaultList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event); // no current-index handling: the selection lives in the session
}

void VaultList::focusOutEvent(QFocusEvent* event)
{
    // Goes past the item view's handler in the same way as focusInEvent().
    QAbstractScrollArea::focusOutEvent(event);
}
