/*
 * Draws the filter column and keeps its rows in step with the model. refresh is the way in after a
 * data change: it compares the types and categories with those last built, rebuilds the rows only
 * if they differ, then writes the counts and the selection. A click on a row only hands its title
 * to the model; the highlight follows once refreshSelection reads the filter back. Counts are
 * written by position, so rebuildRows and refresh must agree on the order of the rows.
 */
#include "browser/VaultSidebar.h"

#include "app/ActionText.h"
#include "app/BrandMark.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/BrowserLabel.h"
#include "browser/BrowserText.h"
#include "browser/SlimScrollBar.h"
#include "session/AppModel.h"
#include "vault/VaultText.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>
#include <vector>

namespace {

// Both texts are also filter values: addRow passes the title to selectFilter, and refreshSelection
// compares it with the model's filter. A change of wording here would break the match with the
// model, not just alter the label.
const QString kAll = QStringLiteral("全部项目");
const QString kTrash = QStringLiteral("回收站");

// A thin line in the stroke colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::stroke());
    }
};

// The footer's settings button: gear, title and the shortcut hint.
class SettingsButton : public QAbstractButton {
public:
    explicit SettingsButton(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("openSettings"));
        setText(QStringLiteral("设置与备份"));
        setAccessibleName(QStringLiteral("设置与备份"));
        setToolTip(BrowserText::withShortcut(QStringLiteral("设置与备份"), QKeySequence(Qt::CTRL | Qt::Key_Comma)));
        setCursor(Qt::PointingHandCursor);
        setFont(Typography::system(13, QFont::Medium));
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent needs that
        // because it reads underMouse for the background.
        setAttribute(Qt::WA_Hover);
    }
    QString hint() const { return QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText); }
    QSize sizeHint() const override { return QSize(180, 11 + qMax(18, QFontMetrics(font()).height()) + 11); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 9, 9);
            painter.fillPath(path, Palette::withOpacity(Palette::primaryLabel(), 0.05));
        }
        const QRectF inner = QRectF(rect()).adjusted(13, 0, -13, 0);
        Symbols::paint(painter, QStringLiteral("gearshape"), QRectF(inner.left() + 2, height() / 2.0 - 7, 14, 14),
                       Palette::accent());
        const QFont hintFont = Typography::system(11);
        const qreal hintWidth = QFontMetricsF(hintFont).horizontalAdvance(hint());
        painter.setFont(font());
        painter.setPen(Palette::primaryLabel());
        const QRectF title(inner.left() + 18 + 11, 0, inner.width() - 18 - 11 - hintWidth - 4, height());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, title.width()));
        painter.setFont(hintFont);
        painter.setPen(Palette::withOpacity(Palette::primaryLabel(), 0.72));
        painter.drawText(QRectF(inner.right() - hintWidth, 0, hintWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                         hint());
    }
};

// "资料已加密保护" with its shield.
class EncryptionNote : public QWidget {
public:
    explicit EncryptionNote(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("encryptionNote"));
        setFixedHeight(18);
        setAccessibleName(text());
    }
    static QString text() { return QStringLiteral("资料已加密保护"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = Palette::withOpacity(Palette::primaryLabel(), 0.72);
        Symbols::paint(painter, QStringLiteral("lock.shield"), QRectF(0, height() / 2.0 - 6.5, 13, 13), color);
        painter.setFont(Typography::system(11));
        painter.setPen(color);
        painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

SidebarRow::SidebarRow(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_title(title)
{
    setObjectName(QStringLiteral("filter:") + title);
    // Button text treats an ampersand as a mnemonic mark, so the title goes through
    // ActionText::literal here, while paintEvent draws m_title as it is.
    setText(ActionText::literal(title));
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab but not by a click, so the focus background in paintEvent is not left
    // behind on a row after clicking it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setCount(int count)
{
    if (count == m_count) return;
    m_count = count;
    setAccessibleDescription(QString::number(count));
    update();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

QSize SidebarRow::sizeHint() const
{
    // Measured in the semibold weight of a selected row, so the height does not depend on the
    // selection.
    const int text = QFontMetrics(Typography::system(13, QFont::DemiBold)).height();
    return QSize(150, 11 + qMax(18, text) + 11);
}

void SidebarRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (m_selected || m_hovered || hasFocus()) {
        QPainterPath path;
        path.addRoundedRect(r, 9, 9);
        painter.fillPath(path, m_selected ? Palette::withOpacity(Palette::accent(), 0.11)
                                          : Palette::withOpacity(Palette::primaryLabel(), 0.05));
    }
    const QColor foreground = m_selected ? Palette::accent() : Palette::primaryLabel();
    const QRectF inner = r.adjusted(13, 0, -13, 0);
    Symbols::paint(painter, m_symbol, QRectF(inner.left() + 2, r.center().y() - 7, 14, 14), foreground,
                   m_selected ? 1.15 : 1.0);
    const QFont countFont = Typography::system(11);
    const QString count = QString::number(m_count);
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    painter.setFont(countFont);
    painter.setPen(Palette::secondaryLabel());
    painter.drawText(QRectF(inner.right() - countWidth, 0, countWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                     count);
    const QFont titleFont = Typography::system(13, m_selected ? QFont::DemiBold : QFont::Normal);
    // Long titles give way to the count. A row 150 wide with a count 20 wide leaves 124 - 29 - 4 -
    // 20 = 71 for the title; at a width of 60 the sum would be -19, which qMax turns into 0.
    const QRectF title(inner.left() + 18 + 11, 0, qMax(0.0, inner.width() - 18 - 11 - 4 - countWidth), r.height());
    painter.setFont(titleFont);
    painter.setPen(foreground);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, title.width()));
}

namespace {

// Counts texts of which a vault holds only a few distinct ones (types, categories): those few are compared, the
// rest hashed.
class Tally {
public:
    // Known texts are found by a linear search over at most 16 entries. Once those are taken, the
    // 17th distinct text and later ones go to the hash. m_few never loses an entry, so a text is
    // held in one of the two containers and not in both.
    void add(const QString& text)
    {
        for (auto& [known, count] : m_few) {
            if (known == text) {
                ++count;
                return;
            }
        }
        if (m_few.size() < 16)
            m_few.emplace_back(text, 1);
        else
            ++m_rest[text];
    }
    // Ends the tally: m_rest is moved out, so call this once. insert replaces an existing value,
    // which loses nothing here because add keeps the two sets of texts apart.
    QHash<QString, int> take()
    {
        for (const auto& [text, count] : m_few)
            m_rest.insert(text, count);
        return std::move(m_rest);
    }

private:
    std::vector<std::pair<QString, int>> m_few;
    QHash<QString, int> m_rest;
};

} // namespace

// One pass over the items. An item with a deletion time counts in trash alone, so of 10 items with
// 2 deleted, all is 8 and the types add up to 8, as do the categories.
SidebarCounts SidebarCounts::of(const VaultContent& content)
{
    SidebarCounts counts;
    Tally types, categories;
    for (const VaultItem& item : content.items) {
        if (item.deletedAt) {
            ++counts.trash;
            continue;
        }
        ++counts.all;
        // An item without a type id is counted under the raw text of its kind, and so appears at
        // the type whose id equals that text.
        types.add(item.typeID ? *item.typeID : ItemKinds::rawValue(item.kind));
        categories.add(item.category);
    }
    counts.byType = types.take();
    counts.byCategory = categories.take();
    return counts;
}

// Walks the whole hash, because a direct lookup would find one exact spelling only. With a name
// stored twice with a composed é and once with e and a combining accent, either spelling as key
// gives 3; a key that matches nothing gives 0.
int SidebarCounts::sum(const QHash<QString, int>& counts, const QString& key)
{
    // Keys are the stored texts; a canonically equal spelling counts as the same name.
    int total = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (VaultText::equal(it.key(), key)) total += it.value();
    return total;
}

VaultSidebar::VaultSidebar(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* brand = new QWidget;
    brand->setObjectName(QStringLiteral("brandHeader"));
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(22, 24, 22, 26);
    brandRow->setSpacing(11);
    brandRow->addWidget(new BrandMark(38), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* product = new BrowserLabel(QStringLiteral("Orvessa"));
    product->setFont(Typography::system(20, QFont::DemiBold));
    product->setColorSource([] { return Palette::primaryLabel(); });
    auto* tag = new BrowserLabel(QStringLiteral("私人密码库"));
    tag->setFont(Typography::system(11));
    tag->setColorSource([] { return Palette::secondaryLabel(); });
    names->addWidget(product);
    names->addWidget(tag);
    brandRow->addLayout(names);
    brandRow->addStretch(1);
    column->addWidget(brand);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("sidebarFilters"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeSlimScrollBar(m_scroll->verticalScrollBar());
    // Viewport and contents stay unfilled so that the surface painted by paintEvent shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 0, 12, 12);
    m_listLayout->setSpacing(5);
    m_scroll->setWidget(m_list);
    // Must follow setWidget, which turns the background fill of its widget on.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 5, 0, 14);
    footerColumn->setSpacing(5);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(12, 0, 12, 0);
    line->addWidget(new Divider);
    footerColumn->addLayout(line);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(12, 0, 12, 0);
    m_settings = new SettingsButton;
    settingsRow->addWidget(m_settings);
    footerColumn->addLayout(settingsRow);
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openSettings) m_actions.openSettings();
    });
    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(18, 0, 18, 0);
    noteRow->addWidget(new EncryptionNote);
    footerColumn->addLayout(noteRow);
    column->addWidget(footer);

    refresh();
}

// Returns the heading without a parent; the caller's layout takes it over. The manage button goes
// out through the pointer, which must not be null. The help text is also the button's object name,
// so a new wording changes that name too.
QWidget* VaultSidebar::sectionHeader(const QString& title, const QString& help, QToolButton** button,
                                     const std::function<void()>& action)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 22, 12, 3);
    row->setSpacing(6);
    auto* label = new BrowserLabel(title);
    label->setFont(Typography::small());
    label->setColorSource([] { return Palette::secondaryLabel(); });
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* manage = new QToolButton;
    manage->setObjectName(help);
    manage->setAutoRaise(true);
    manage->setFixedSize(24, 24);
    manage->setIconSize(QSize(11, 11));
    manage->setIcon(Symbols::icon(QStringLiteral("slider.horizontal.3"), Palette::secondaryLabel(), 11));
    manage->setToolTip(help);
    manage->setAccessibleName(help);
    manage->setCursor(Qt::PointingHandCursor);
    manage->setEnabled(bool(action));
    connect(manage, &QToolButton::clicked, this, [action] {
        if (action) action();
    });
    // The icon is rendered in the colour of the moment, so it is made again when the appearance
    // changes. With the button as context, the connection ends when a rebuild deletes it.
    connect(&Appearance::instance(), &Appearance::changed, manage, [manage] {
        manage->setIcon(Symbols::icon(QStringLiteral("slider.horizontal.3"), Palette::secondaryLabel(), 11));
    });
    row->addWidget(manage, 0, Qt::AlignVCenter);
    *button = manage;
    return header;
}

SidebarRow* VaultSidebar::addRow(const QString& symbol, const QString& title)
{
    auto* row = new SidebarRow(symbol, title);
    connect(row, &QAbstractButton::clicked, this, [this, title] { m_model.selectFilter(title); });
    m_listLayout->addWidget(row);
    m_rows.append(row);
    return row;
}

void VaultSidebar::rebuildRows()
{
    // takeAt hands over the layout item but leaves its widget alive, so both are disposed of here;
    // the closing stretch has no widget. deleteLater waits for the event loop, so a rebuild
    // reached from a row's own click does not destroy that row during its signal.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();
    const VaultContent& content = m_model.content();

    addRow(QStringLiteral("square.grid.2x2"), kAll);
    m_listLayout->addWidget(
        sectionHeader(QStringLiteral("项目类型"), QStringLiteral("管理项目类型"), &m_typesButton, m_actions.showTypes));
    for (const ItemType& type : content.types)
        addRow(ItemKinds::symbolName(type.kind), type.name);
    m_listLayout->addWidget(sectionHeader(QStringLiteral("我的分类"), QStringLiteral("管理分类"), &m_categoriesButton,
                                          m_actions.showCategories));
    for (const QString& category : m_model.categoryOptions()) {
        SidebarRow* row = addRow(QStringLiteral("folder"), category);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, category](const QPoint& pos) {
            QMenu* menu = categoryMenu(category, this);
            // popup returns at once, so the menu has to delete itself when it closes; otherwise
            // each right click would leave one behind as a child of the sidebar.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(pos));
        });
    }
    auto* divider = new QWidget;
    auto* dividerRow = new QHBoxLayout(divider);
    dividerRow->setContentsMargins(12, 14, 12, 14);
    dividerRow->addWidget(new Divider);
    m_listLayout->addWidget(divider);
    addRow(QStringLiteral("trash"), kTrash);
    m_listLayout->addStretch(1);
}

void VaultSidebar::refresh()
{
    const VaultContent& content = m_model.content();
    QStringList shape;
    // The shape holds what a row's look depends on, the kind for its symbol and the name for its
    // title. Ids and counts are left out, since they are read afresh below.
    for (const ItemType& type : content.types)
        shape << ItemKinds::rawValue(type.kind) + QLatin1Char(':') + type.name;
    // Keeps the two groups apart: without it, a type entry and a category with the same text would
    // give equal lists and the old rows would stay.
    shape << QStringLiteral("|");
    shape << m_model.categoryOptions();
    if (shape != m_shape || m_rows.isEmpty()) {
        m_shape = shape;
        rebuildRows();
    }
    const SidebarCounts counts = SidebarCounts::of(content);
    // Rows in order: all, types, categories, trash.
    int index = 0;
    // With 2 types and 3 categories, index 0 is all, 1 and 2 are the types, 3 to 5 the categories
    // and 6 the trash. A row added in rebuildRows without a step here would shift each later count
    // by one.
    m_rows[index++]->setCount(counts.all);
    // Types are counted by id, not by the name on the row, so renaming a type keeps its count.
    for (const ItemType& type : content.types)
        m_rows[index++]->setCount(SidebarCounts::sum(counts.byType, type.id));
    for (const QString& category : m_model.categoryOptions())
        m_rows[index++]->setCount(SidebarCounts::sum(counts.byCategory, category));
    m_rows[index]->setCount(counts.trash);
    refreshSelection();
}

void VaultSidebar::refreshSelection()
{
    const QString filter = m_model.filter();
    for (SidebarRow* row : m_rows) {
        const bool wasSelected = row->selected();
        // Titles are the only key, so a type and a category of the same name light up together.
        row->setSelected(row->title() == filter);
        // Scrolls only when a row becomes selected; a refresh that keeps the rows and the
        // selection does not pull back a list the user has scrolled.
        if (row->selected() && !wasSelected) m_scroll->ensureWidgetVisible(row, 0, 12);
    }
}

// Returns the first match in row order, or nullptr. The symbol tells apart a type and a category
// that share a title, as category rows use "folder".
SidebarRow* VaultSidebar::row(const QString& title, const QString& symbol) const
{
    for (SidebarRow* r : m_rows)
        if (r->title() == title && (symbol.isEmpty() || r->symbol() == symbol)) return r;
    return nullptr;
}

QMenu* VaultSidebar::categoryMenu(const QString& name, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("categoryMenu"));
    // The uncategorized name can be neither renamed nor deleted from here, so its menu holds just
    // the manage entry, without a separator.
    if (name != AppModel::uncategorized()) {
        QAction* rename = menu->addAction(Symbols::icon(QStringLiteral("pencil"), Palette::primaryLabel(), 16),
                                          QStringLiteral("重命名分类"));
        rename->setObjectName(QStringLiteral("renameCategory"));
        rename->setEnabled(bool(m_actions.renameCategory));
        connect(rename, &QAction::triggered, this, [this, name] {
            // A fresh id per trigger makes two requests for the same category distinct.
            if (m_actions.renameCategory) m_actions.renameCategory(CategoryNameRequest{QUuid::createUuid(), name});
        });
        QAction* remove = menu->addAction(Symbols::icon(QStringLiteral("trash"), Palette::systemRed(), 16),
                                          QStringLiteral("删除分类"));
        remove->setObjectName(QStringLiteral("deleteCategory"));
        remove->setProperty("destructive", true);
        remove->setEnabled(bool(m_actions.deleteCategory));
        connect(remove, &QAction::triggered, this, [this, name] {
            if (m_actions.deleteCategory) m_actions.deleteCategory(CategoryDeleteRequest{name});
        });
        menu->addSeparator();
    }
    QAction* manage = menu->addAction(QStringLiteral("管理分类…"));
    manage->setObjectName(QStringLiteral("manageCategories"));
    manage->setEnabled(bool(m_actions.showCategories));
    connect(manage, &QAction::triggered, this, [this] {
        if (m_actions.showCategories) m_actions.showCategories();
    });
    return menu;
}

void VaultSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::secondarySurface());
}
