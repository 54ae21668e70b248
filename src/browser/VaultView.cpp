/*
 * Builds the vault window: a toolbar above three columns for sidebar, item list and detail, kept
 * in step with the session. Typed search text goes into the AppModel, and the model's change
 * signals come back here to refresh the list, the sidebar and the detail. Editors and managers
 * come from a set of factories shared by the whole process; one such sheet is tracked at a time,
 * beside a separate delete confirmation. Set the factories before constructing a view, because the
 * constructor reads them to decide which actions to offer.
 */
#include "browser/VaultView.h"

#include "app/ActionText.h"
#include "app/AlertText.h"
#include "app/AppNotificationCenter.h"
#include "app/SearchField.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "browser/BrowserText.h"
#include "browser/ContentUnavailableView.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultList.h"
#include "browser/VaultListPane.h"
#include "browser/VaultSidebar.h"
#include "session/AppModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

VaultSheets& sharedSheets()
{
    // Constructed on first use, so a caller that sets the factories early does not depend on
    // static initialisation order.
    static VaultSheets sheets;
    return sheets;
}

// The window's toolbar: the search field in the centre, the lock and new-item buttons at the trailing end.
class Toolbar : public QWidget {
public:
    // Reparenting hands ownership of the passed widgets to the toolbar. There is no layout:
    // resizeEvent places them, with the trailing list given in left-to-right order.
    Toolbar(QWidget* search, QList<QWidget*> trailing)
        : m_search(search)
        , m_trailing(std::move(trailing))
    {
        setObjectName(QStringLiteral("vaultToolbar"));
        setFixedHeight(52);
        m_search->setParent(this);
        for (QWidget* w : m_trailing)
            w->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        int x = width() - 14;
        // Walks the list backwards so that the last widget ends up at the right edge. Afterwards x
        // lies 6 pixels left of the leftmost button.
        for (auto it = m_trailing.rbegin(); it != m_trailing.rend(); ++it) {
            QWidget* w = *it;
            const QSize size = w->sizeHint();
            x -= size.width();
            w->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
            x -= 6;
        }
        const int entry = 380;
        int left = (width() - entry) / 2;
        // The field is centred until it would come within 12 pixels of the buttons, then it slides
        // left, and finally it shrinks. With width 1000 and x 900 it stays centred at 310. With
        // width 600 and x 500 the centre of 110 becomes 108, still 380 wide. With width 400 and x
        // 300 it starts at 12 and narrows to 276; the width never drops below 120.
        left = qMin(left, x - 12 - entry);
        left = qMax(12, left);
        m_search->setGeometry(left, (height() - 30) / 2, qMin(entry, qMax(120, x - 12 - left)), 30);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::windowBackground());
        painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::stroke());
    }

private:
    QWidget* m_search;
    QList<QWidget*> m_trailing;
};

// A column whose background is one of the shared surfaces.
class Column : public QWidget {
public:
    // Takes a function rather than a colour, so each paint asks the palette again and a switch of
    // appearance shows at the next repaint.
    explicit Column(std::function<QColor()> color)
        : m_color(std::move(color))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color());
    }

private:
    std::function<QColor()> m_color;
};

QToolButton* toolbarButton(const QString& title, const QString& symbol, const QString& help)
{
    auto* button = new QToolButton;
    button->setText(ActionText::literal(title));
    button->setAccessibleName(title);
    button->setToolTip(help);
    // The icon is not set here. The symbol name is stored on the button so that
    // refreshToolbarIcons can draw it again in the current label colour.
    button->setProperty("symbol", symbol);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(17, 17));
    button->setFixedSize(34, 30);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The columns' divider is drawn by the columns themselves; the handle only takes the drag.
class InvisibleHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// A style sheet here would put every view of the window under the style-sheet style, which stops palette
// changes from reaching them when the appearance is switched.
class ColumnSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this for every widget added to it, so each divider gets the handle that
    // paints nothing.
    QSplitterHandle* createHandle() override { return new InvisibleHandle(orientation(), this); }
};

} // namespace

// Replaces the whole set for all views. A view that already exists keeps the sidebar and list
// actions it was built with, but looks up the new factories the next time it opens a sheet.
void VaultView::setSheets(VaultSheets sheets)
{
    sharedSheets() = std::move(sheets);
}
const VaultSheets& VaultView::sheets()
{
    return sharedSheets();
}

VaultView::VaultView(AppModel& model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_openWindow(std::move(openWindow))
{
    setObjectName(QStringLiteral("vaultView"));
    const VaultSheets& available = sheets();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());

    VaultSidebar::Actions actions;
    // An action is filled in only when its factory exists. The sidebar takes an empty function to
    // mean that the manager is not available.
    if (available.typeManager) actions.showTypes = [this] { setShowTypes(true); };
    if (available.categoryManager) actions.showCategories = [this] { setShowCategories(true); };
    if (available.categoryName)
        actions.renameCategory = [this](const CategoryNameRequest& request) { setRenamingCategory(request); };
    if (available.categoryDeletion)
        actions.deleteCategory = [this](const CategoryDeleteRequest& request) { setDeletingCategory(request); };
    if (m_openWindow) actions.openSettings = [this] { m_openWindow(QStringLiteral("settings")); };
    m_sidebar = new VaultSidebar(m_model, std::move(actions));

    VaultList::ItemAction onEdit;
    std::function<void()> onCreate;
    // Editing and creating share one factory, so the list gets both callbacks or neither.
    if (available.itemEditor) {
        onEdit = [this](const VaultItem& item) { setEditing(item); };
        onCreate = [this] { setEditing(m_model.newItemDraft()); };
    }
    m_listPane = new VaultListPane(
        m_model, onEdit, [this](const VaultItem& item) { setToDelete(item); }, onCreate);

    m_splitter = new ColumnSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("vaultColumns"));
    // Without this a drag could collapse a column to nothing in spite of the minimum widths below.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);

    auto* sidebarColumn = new Column([] { return Palette::secondarySurface(); });
    sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    sidebarLayout->addWidget(m_sidebar);
    sidebarColumn->setMinimumWidth(sidebarMinimum);
    sidebarColumn->setMaximumWidth(sidebarMaximum);

    auto* listColumn = new Column([] { return Palette::cardSurface(); });
    listColumn->setObjectName(QStringLiteral("listColumn"));
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(m_listPane);
    listColumn->setMinimumWidth(listMinimum);

    auto* detailColumn = new Column([] { return Palette::windowBackground(); });
    detailColumn->setObjectName(QStringLiteral("detailColumn"));
    // The detail has a fixed width and the list alone has a stretch factor, so extra window width
    // goes to the list.
    detailColumn->setFixedWidth(detailWidth);
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailStack = new QStackedWidget;
    m_detailPlaceholder = new ContentUnavailableView;
    m_detailPlaceholder->setObjectName(QStringLiteral("detailPlaceholder"));
    m_detailPlaceholder->setContent(QStringLiteral("选择一个项目"),
                                    QStringLiteral("rectangle.and.text.magnifyingglass"),
                                    QStringLiteral("账号信息与备注会显示在这里。"));
    m_detailStack->addWidget(m_detailPlaceholder);
    detailLayout->addWidget(m_detailStack);

    m_splitter->addWidget(sidebarColumn);
    m_splitter->addWidget(listColumn);
    m_splitter->addWidget(detailColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // Provisional sizes; the real width is known only at the first show, where showEvent sets them
    // again.
    m_splitter->setSizes({sidebarIdeal, 800, detailWidth});
    column->addWidget(m_splitter, 1);

    // The session's state.
    connect(&m_model, &AppModel::queryChanged, this, &VaultView::queryChanged);
    // A new selection is reported as activity, unlike the filter and content changes below.
    connect(&m_model, &AppModel::selectedChanged, this, [this] {
        m_model.recordActivity();
        refreshDetail();
    });
    // A filter change leaves the selected item alone, even if the new list does not contain it;
    // only queryChanged moves the selection.
    connect(&m_model, &AppModel::filterChanged, this, [this] {
        m_sidebar->refreshSelection();
        refreshItems();
    });
    // The detail is refreshed too, because the selected item can change or disappear while the
    // selected id stays the same.
    connect(&m_model, &AppModel::contentChanged, this, [this] {
        m_sidebar->refresh();
        refreshItems();
        refreshDetail();
    });
    // Text selected in the window (the detail, an open editor) is offered to other applications as the primary
    // selection for as long as this process owns it: a lock ends that.
    connect(&m_model, &AppModel::aboutToLock, this, [] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Clears the selection only if this process owns it, so text selected in another
        // application survives. Platforms without a primary selection are skipped.
        if (clipboard->supportsSelection() && clipboard->ownsSelection()) clipboard->clear(QClipboard::Selection);
    });

    // The menu commands.
    AppNotificationCenter& center = AppNotificationCenter::instance();
    connect(&center, &AppNotificationCenter::OrvessaFocusSearch, this, [this] {
        // Counting up gives each request a value different from the one before, so repeated
        // commands can be told apart.
        ++m_searchFocusRequest;
        m_search->setFocusRequest(int(m_searchFocusRequest));
    });
    connect(&center, &AppNotificationCenter::OrvessaNewItem, this, [this] { setEditing(m_model.newItemDraft()); });
    // With nothing selected the optional is empty and no editor opens.
    connect(&center, &AppNotificationCenter::OrvessaEditItem, this, [this] { setEditing(m_model.selectedItem()); });
    connect(&Appearance::instance(), &Appearance::changed, this, [this] {
        // The icons are rendered in a fixed colour, so a repaint alone would leave them in the old
        // one.
        refreshToolbarIcons();
        update();
    });

    // The signals connected above report later changes only, so the state the session already has
    // is loaded here.
    refreshItems();
    refreshDetail();
}

// Disconnects each dialog before deleting it, so that no finished handler runs on a view being
// destroyed. The delete confirmation is a child of window(), which may be another widget than this
// view, and could otherwise outlive it.
VaultView::~VaultView()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet.data();
    }
    if (m_deleteDialog) {
        m_deleteDialog->disconnect(this);
        delete m_deleteDialog.data();
    }
}

QWidget* VaultView::buildToolbar()
{
    m_search = new SearchField(QStringLiteral("搜索密码库"), QStringLiteral("search"), QStringLiteral("搜索密码库"),
                                  false, 0);
    m_search->setToolTip(BrowserText::withShortcut(QStringLiteral("搜索密码库"), QKeySequence(Qt::CTRL | Qt::Key_K)));
    m_search->setBoundText(m_model.query());
    // textEdited fires for the user's typing and not for text set by the program, so writing the
    // model's query back into the field does not start a loop.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setQuery(text); });
    connect(&m_model, &AppModel::queryChanged, m_search, [this] { m_search->setBoundText(m_model.query()); });

    m_lock = toolbarButton(
        QStringLiteral("锁定密码库"), QStringLiteral("lock"),
        BrowserText::withShortcut(QStringLiteral("锁定密码库"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)));
    m_lock->setObjectName(QStringLiteral("lockVault"));
    connect(m_lock, &QToolButton::clicked, this, [this] { m_model.lock(true); });

    m_newItem =
        toolbarButton(QStringLiteral("新建项目"), QStringLiteral("plus"),
                      BrowserText::withShortcut(QStringLiteral("新建项目"), QKeySequence(Qt::CTRL | Qt::Key_N)));
    m_newItem->setObjectName(QStringLiteral("newItem"));
    // Read once, when the toolbar is built; setEditing checks the factory again on each call.
    m_newItem->setEnabled(bool(sheets().itemEditor));
    connect(m_newItem, &QToolButton::clicked, this, [this] { setEditing(m_model.newItemDraft()); });
    refreshToolbarIcons();
    return new Toolbar(m_search, {m_lock, m_newItem});
}

void VaultView::refreshToolbarIcons()
{
    for (QToolButton* button : {m_lock, m_newItem}) {
        if (!button) continue;
        button->setIcon(Symbols::icon(button->property("symbol").toString(), Palette::primaryLabel(), 17));
    }
}

void VaultView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground());
}

// Sizes the columns on the first show only, so dividers the user has dragged keep their place when
// the window is hidden and shown again. The 2 subtracted is the two one-pixel handles between
// three columns; in a narrow window the list falls back to its minimum.
void VaultView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_sized) {
        m_sized = true;
        const int total = m_splitter->width();
        m_splitter->setSizes({sidebarIdeal, qMax(listMinimum, total - sidebarIdeal - detailWidth - 2), detailWidth});
    }
}

// Keeps a copy of the visible items, from which queryChanged picks the selection, so this must run
// before that choice is made.
void VaultView::refreshItems()
{
    m_visible = m_model.visibleItems();
    m_listPane->setItems(m_visible);
}

// Keeps the selection while it still matches the search, otherwise moves it to the first result.
// With B selected and results A and C, A becomes selected; with no results nothing is selected and
// the detail falls back to its placeholder.
void VaultView::queryChanged()
{
    m_model.recordActivity();
    refreshItems();
    const std::optional<QUuid> selected = m_model.selected();
    if (selected &&
        std::any_of(m_visible.cbegin(), m_visible.cend(), [&](const VaultItem& i) { return i.id == *selected; }))
        return;
    m_model.setSelected(m_visible.isEmpty() ? std::nullopt : std::optional<QUuid>(m_visible.first().id));
}

ItemDetailView* VaultView::detailView() const
{
    // A view kept while nothing is selected is not the detail shown.
    return m_detail && m_detailStack->currentWidget() == m_detail ? m_detail.data() : nullptr;
}

// Brings the detail in line with the selected item. No selection shows the placeholder, the same
// id updates the view in place, and another id reuses the view or, if the keyboard focus is inside
// it, replaces it with a new one.
void VaultView::refreshDetail()
{
    const std::optional<VaultItem> item = m_model.selectedItem();
    if (!item) {
        // While nothing is selected (a search without results), the view of an item still in the vault waits,
        // shown as new, in case the same item comes back; any other goes.
        if (m_detail) {
            const QUuid shown = m_detail->item().id;
            const QList<VaultItem>& items = m_model.content().items;
            if (std::any_of(items.cbegin(), items.cend(), [&](const VaultItem& i) { return i.id == shown; })) {
                m_detail->startOver();
            } else {
                m_detailStack->removeWidget(m_detail);
                // Deletion waits for the event loop, since a handler of this very view may have
                // led here. The pointer is cleared by hand because it would stay set until then.
                m_detail->deleteLater();
                m_detail = nullptr;
            }
        }
        m_detailStack->setCurrentWidget(m_detailPlaceholder);
        return;
    }
    if (m_detail && m_detail->item().id == item->id) {
        // Compares first, so a content change that concerns other items does not disturb the view.
        if (!(m_detail->item() == *item)) m_detail->setItem(*item);
        m_detailStack->setCurrentWidget(m_detail);
        return;
    }
    // The shown view takes the other item unless the keyboard is inside it: a new view would not have the focus.
    if (m_detail && !m_detail->isAncestorOf(QApplication::focusWidget())) {
        m_detail->showItem(*item);
        m_detailStack->setCurrentWidget(m_detail);
        return;
    }
    if (m_detail) {
        m_detailStack->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    std::function<void()> onEdit;
    if (sheets().itemEditor)
        onEdit = [this] {
            // The item is read from the view at the time of the click, because setItem and
            // showItem may have changed it since the callback was made.
            if (m_detail) setEditing(m_detail->item());
        };
    m_detail = new ItemDetailView(
        m_model, *item, onEdit,
        [this] {
            if (m_detail) setToDelete(m_detail->item());
        },
        [this] {
            if (!m_detail) return;
            // The task is not awaited: a QCoro coroutine starts at once and runs on after its Task
            // object is gone. Its result is ignored.
            QCoro::Task<bool> restoring = m_model.restoreItemInBackground(m_detail->item().id);
            Q_UNUSED(restoring);
        });
    m_detailStack->addWidget(m_detail);
    m_detailStack->setCurrentWidget(m_detail);
}

// Sheets.

void VaultView::presentSheet(QDialog* sheet, std::function<void()> reset)
{
    // A factory may return null; resetting at once keeps the caller's state from claiming an open
    // sheet.
    if (!sheet) {
        if (reset) reset();
        return;
    }
    m_sheet = sheet;
    m_sheetReset = std::move(reset);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Ignores a sheet that is no longer the current one, so a late signal cannot reset the
        // state of its successor.
        if (m_sheet != sheet) return;
        m_sheet = nullptr;
        // The callback is moved out and the members are cleared before it runs, so a reset that
        // presented another sheet would not have its own state wiped.
        const std::function<void()> reset = std::move(m_sheetReset);
        m_sheetReset = nullptr;
        if (reset) reset();
    });
    sheet->open();
}

// Closes the current sheet and runs its reset exactly once: the handler from presentSheet is
// disconnected before close() can emit finished. The setters below call this before recording
// their own state, since the old sheet's reset clears what it was opened for.
void VaultView::closeSheet()
{
    if (!m_sheet) return;
    QDialog* sheet = m_sheet;
    m_sheet = nullptr;
    const std::function<void()> reset = std::move(m_sheetReset);
    m_sheetReset = nullptr;
    sheet->disconnect(this);
    sheet->close();
    if (reset) reset();
}

void VaultView::setEditing(const std::optional<VaultItem>& item)
{
    if (!item) {
        // Closes the sheet only if it is the editor, so an empty item does not dismiss a manager.
        if (m_editing) closeSheet();
        m_editing.reset();
        return;
    }
    if (!sheets().itemEditor) return;
    // Must come before the assignment: with an editor already open, its reset would otherwise
    // clear the new item.
    closeSheet();
    m_editing = item;
    presentSheet(sheets().itemEditor(m_model, *item, this), [this] { m_editing.reset(); });
}

void VaultView::setShowTypes(bool show)
{
    // Asking again for an open manager changes nothing, whereas setEditing replaces an open editor
    // with a new one.
    if (show == m_showTypes) return;
    if (!show) {
        closeSheet();
        m_showTypes = false;
        return;
    }
    if (!sheets().typeManager) return;
    closeSheet();
    m_showTypes = true;
    presentSheet(sheets().typeManager(m_model, this), [this] { m_showTypes = false; });
}

void VaultView::setShowCategories(bool show)
{
    if (show == m_showCategories) return;
    if (!show) {
        closeSheet();
        m_showCategories = false;
        return;
    }
    if (!sheets().categoryManager) return;
    // If the type manager is open, its reset clears m_showTypes here, before this flag is set.
    closeSheet();
    m_showCategories = true;
    presentSheet(sheets().categoryManager(m_model, this), [this] { m_showCategories = false; });
}

void VaultView::setRenamingCategory(const std::optional<CategoryNameRequest>& request)
{
    if (!request) {
        if (m_renamingCategory) closeSheet();
        m_renamingCategory.reset();
        return;
    }
    if (!sheets().categoryName) return;
    // A second request replaces a rename sheet that is already open instead of being ignored.
    closeSheet();
    m_renamingCategory = request;
    presentSheet(sheets().categoryName(m_model, *request, this), [this] { m_renamingCategory.reset(); });
}

// Only presents the sheet for the request; no category is deleted here. An empty request closes
// the sheet if it is the one for deletion.
void VaultView::setDeletingCategory(const std::optional<CategoryDeleteRequest>& request)
{
    if (!request) {
        if (m_deletingCategory) closeSheet();
        m_deletingCategory.reset();
        return;
    }
    if (!sheets().categoryDeletion) return;
    closeSheet();
    m_deletingCategory = request;
    presentSheet(sheets().categoryDeletion(m_model, *request, this), [this] { m_deletingCategory.reset(); });
}

// Delete confirmation.

QString VaultView::deleteTitle(const VaultItem& item)
{
    // A set deletedAt means the item is already in the trash, so deleting it again is permanent.
    // The title, button and message make the same test as confirmDelete and must stay in agreement
    // with it.
    return item.deletedAt ? QStringLiteral("永久删除此项目？") : QStringLiteral("移至回收站？");
}

QString VaultView::deleteAction(const VaultItem& item)
{
    return item.deletedAt ? QStringLiteral("永久删除") : QStringLiteral("移至回收站");
}

QString VaultView::deleteMessage(const VaultItem& item)
{
    return item.deletedAt ? QStringLiteral("本机项目将永久移除，独立加密备份不受影响。")
                          : QStringLiteral("之后可以在回收站恢复。");
}

// Asks for confirmation, replacing any question still open; an empty item just withdraws it.
void VaultView::setToDelete(const std::optional<VaultItem>& item)
{
    if (m_deleteDialog) {
        QMessageBox* old = m_deleteDialog;
        m_deleteDialog = nullptr;
        // Disconnected before hiding, so the old dialog cannot react to its dismissal and disturb
        // the new question.
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    m_toDelete = item;
    if (!item) return;

    // A snapshot, captured by value below: what the user confirms is the item as the dialog
    // described it, even if the vault changes meanwhile.
    const VaultItem presented = *item;
    auto* dialog = new QMessageBox(window());
    dialog->setObjectName(QStringLiteral("deleteConfirmation"));
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(deleteTitle(presented));
    AlertText::set(dialog, deleteTitle(presented), deleteMessage(presented));
    QPushButton* destroy =
        dialog->addButton(ActionText::literal(deleteAction(presented)), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton* cancel = dialog->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    // Cancel is both the default and the escape button, so Enter or Escape on the fresh dialog
    // leaves the item alone.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // Room for the message on two lines rather than a narrow column.
        grid->addItem(new QSpacerItem(340, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    m_deleteDialog = dialog;
    connect(dialog, &QMessageBox::finished, this, [this, dialog, destroy, presented] {
        if (m_deleteDialog != dialog) return;
        // With custom buttons the result code of a QMessageBox says nothing useful, so the clicked
        // button itself is compared.
        const bool confirmed = dialog->clickedButton() == destroy;
        // Cleared before confirmDelete, which would otherwise close a dialog that is already
        // finishing.
        m_deleteDialog = nullptr;
        if (confirmed)
            confirmDelete(presented);
        else
            m_toDelete.reset();
    });
    dialog->open();
}

// Carries out the deletion only if the stored item is still in the state the dialog described. An
// item in the trash when the question was asked gives permanently = true; if it has been restored
// since, its deletedAt is empty, the two differ and nothing is removed. An item that is gone is
// skipped as well.
void VaultView::confirmDelete(const VaultItem& item)
{
    const bool permanently = item.deletedAt.has_value();
    // A reference into the model's own list, so found is not used again after the removal has
    // started.
    const QList<VaultItem>& stored = m_model.content().items;
    const auto found =
        std::find_if(stored.cbegin(), stored.cend(), [&](const VaultItem& i) { return i.id == item.id; });
    // Sync may have moved the item in or out of the trash while the dialog was open: then the choice the
    // user confirmed no longer matches, and a live item must never be deleted for good.
    if (found != stored.cend() && found->deletedAt.has_value() == permanently) {
        QCoro::Task<bool> removing = m_model.removeItemInBackground(item.id, permanently);
        Q_UNUSED(removing);
    }
    // Already null when the call comes from the dialog's own handler; a direct call closes the
    // open question here without triggering that handler.
    if (m_deleteDialog) {
        QMessageBox* dialog = m_deleteDialog;
        m_deleteDialog = nullptr;
        dialog->disconnect(this);
        dialog->close();
    }
    m_toDelete.reset();
}
