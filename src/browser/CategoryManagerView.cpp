/*
 * Shows the user's categories as rows and starts creating, renaming and deleting them. The
 * constructor builds a header, a scrolling list and a footer; rebuildList() fills the list from
 * the model. The buttons do not change the model themselves: they build a request and pass it to
 * edit() or remove(), which open a separate sheet. Row buttons are looked up later by object name
 * inside the row of their category.
 */
#include "browser/CategoryManagerView.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/CategoryCreationButtonStyle.h"
#include "browser/CategoryDeletionView.h"
#include "browser/CategoryNameEditor.h"
#include "browser/ContentUnavailableView.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The folder symbol on a soft accent tile.
class FolderTile : public QWidget {
public:
    FolderTile() { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::softAccent());
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        // Centres the symbol on the tile: 8 px before it, 18 px of symbol and 8 px after it make
        // up the 34 px.
        Symbols::paint(painter, QStringLiteral("folder"), QRectF(8, 8, 18, 18), Palette::accent());
    }
};

// Makes one of the small buttons at the end of a row. Its colour is fixed into the icon and the
// button's palette, neither of which follows the appearance, so both are set now and again on
// every appearance change.
QPushButton* rowButton(const QString& title, const QString& symbol, bool destructive)
{
    auto* button = new QPushButton(title);
    // Push buttons in a dialog are auto-default, so Return could otherwise press a row's button,
    // the delete button included.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    auto paint = [button, symbol, destructive] {
        const QColor color = destructive ? Palette::systemRed() : Palette::primaryLabel();
        button->setIcon(Symbols::icon(symbol, color, 14));
        // Starting from the button's present palette keeps its other colour roles as they are.
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, color);
        button->setPalette(p);
    };
    paint();
    // The button is the connection's context object, so the connection ends with it. Rows are
    // replaced on a rebuild, and the captured pointer would otherwise be used after its button is
    // gone.
    QObject::connect(&Appearance::instance(), &Appearance::changed, button, paint);
    return button;
}

} // namespace

CategoryManagerView::CategoryManagerView(AppModel& model, QWidget* parent, bool embedded)
    : ManagerSheet(model,
                   {QStringLiteral("categoryManager"), QStringLiteral("管理分类"),
                    QStringLiteral("categoryManagerDone"), QStringLiteral("categoryRow"), QStringLiteral("category"),
                    QStringLiteral("categoryCount")},
                   QSize(540, 520), parent)
{
    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::cardSurface(); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(new ToneLabel(QStringLiteral("我的分类"), Typography::system(20, QFont::DemiBold),
                                    [] { return Palette::primaryLabel(); }));
    titles->addWidget(new ToneLabel(QStringLiteral("按自己的习惯，整理账号与重要信息。"), Typography::system(12),
                                    [] { return Palette::secondaryLabel(); }));
    header->addLayout(titles);
    header->addStretch(1);
    m_create = new QPushButton(QStringLiteral("新建分类"));
    m_create->setObjectName(QStringLiteral("addCategory"));
    m_create->setAutoDefault(false);
    CategoryCreationButtonStyle::apply(m_create);
    header->addWidget(m_create, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new SheetDivider);

    auto* scroll = new QScrollArea;
    SheetParts::prepareScrollArea(scroll, [] { return Palette::cardSurface(); });
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_list->setObjectName(QStringLiteral("categoryList"));
    m_listLayout = new QVBoxLayout(m_list);
    // The same 24 px at the sides as the header, so the rows line up with its title.
    m_listLayout->setContentsMargins(24, 0, 24, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    // Needed a second time: QScrollArea::setWidget() switches automatic background filling on for
    // the widget it takes, and the list would then cover the card surface behind it.
    m_list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* footer = new QWidget;
    SheetParts::paintBackground(footer, [] { return Palette::windowBackground(); });
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 20, 20, 20);
    footerLayout->setSpacing(8);
    auto* info = new SymbolView(QStringLiteral("info.circle"), 12);
    info->setColorSource([] { return Palette::secondaryLabel(); });
    footerLayout->addWidget(info);
    footerLayout->addWidget(new ToneLabel(QStringLiteral("删除分类会迁移项目，账号、密码和备注都会保留。"),
                                          Typography::system(11), [] { return Palette::secondaryLabel(); }));
    footerLayout->addStretch(1);
    column->addWidget(footer);

    // A request without an original name makes the editor create a category instead of renaming
    // one.
    connect(m_create, &QPushButton::clicked, this, [this] { edit(CategoryNameRequest{}); });
    finish(content, embedded);
}

CategoryManagerView* CategoryManagerView::present(AppModel& model, QWidget* parent)
{
    return SheetParts::present(new CategoryManagerView(model, parent));
}

// Asks an earlier editor to close before opening the next. The editor deletes itself when closed,
// and m_editing, being a QPointer, then reads as null, so the test is also right after the user
// has finished with it.
void CategoryManagerView::edit(const CategoryNameRequest& request)
{
    if (m_editing) m_editing->close();
    m_editing = CategoryNameEditor::present(m_model, request, this);
}

// Works like edit(), with the deletion sheet tracked in its own pointer, so the two kinds of sheet
// do not replace each other.
void CategoryManagerView::remove(const CategoryDeleteRequest& request)
{
    if (m_deleting) m_deleting->close();
    m_deleting = CategoryDeletionView::present(m_model, request, this);
}

// Builds the rows anew from the model instead of patching them, so names, counts and order come
// from one reading. Two categories give row, divider, row, divider and the closing stretch; with
// none the loop does nothing and only the placeholder and the stretch are added.
void CategoryManagerView::rebuildList()
{
    clearList();
    const QStringList categories = m_model.customCategories();
    if (categories.isEmpty()) {
        auto* placeholder = new ContentUnavailableView;
        placeholder->setObjectName(QStringLiteral("categoryPlaceholder"));
        placeholder->setContent(QStringLiteral("暂无分类"), QStringLiteral("folder"),
                                QStringLiteral("新建分类，让账号更容易找到。"));
        placeholder->setMinimumHeight(260);
        m_listLayout->addWidget(placeholder);
    }
    for (const QString& name : categories) {
        QWidget* row = newRow(name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 13, 0, 13);
        h->setSpacing(12);
        h->addWidget(new FolderTile);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* nameLabel =
            new ToneLabel(name, Typography::system(13, QFont::Medium), [] { return Palette::primaryLabel(); });
        nameLabel->setObjectName(QStringLiteral("categoryName"));
        text->addWidget(nameLabel);
        auto* count = new ToneLabel(QStringLiteral("%1 个项目").arg(m_model.itemCountInCategory(name)),
                                    Typography::system(11), [] { return Palette::secondaryLabel(); });
        count->setObjectName(QStringLiteral("categoryCount"));
        text->addWidget(count);
        // The stretch factor gives the texts the spare width, which pushes both buttons to the
        // right edge.
        h->addLayout(text, 1);
        QPushButton* rename = rowButton(QStringLiteral("重命名"), QStringLiteral("pencil"), false);
        rename->setObjectName(QStringLiteral("renameCategory"));
        // The visible title is the same in each row, so the accessible name adds the category to
        // tell the buttons apart.
        rename->setAccessibleName(QStringLiteral("重命名分类：") + name);
        // The name is captured by value: the loop variable refers to an entry of the local list,
        // which is gone by the time of a click.
        connect(rename, &QPushButton::clicked, this, [this, name] {
            // The id comes first in the struct, so it has to be given here for the name to land in
            // the original field.
            edit(CategoryNameRequest{QUuid::createUuid(), name});
        });
        h->addWidget(rename);
        QPushButton* remove = rowButton(QStringLiteral("删除"), QStringLiteral("trash"), true);
        remove->setObjectName(QStringLiteral("deleteCategory"));
        remove->setAccessibleName(QStringLiteral("删除分类：") + name);
        // The explicit this is required because the local button called remove hides the member
        // function of that name.
        connect(remove, &QPushButton::clicked, this, [this, name] { this->remove(CategoryDeleteRequest{name}); });
        h->addWidget(remove);
        m_listLayout->addWidget(row);
        m_listLayout->addWidget(new SheetDivider);
    }
    // Takes up the height left over, so a short list stays at the top instead of spreading out.
    m_listLayout->addStretch(1);
}

// The object name is repeated in each row, so the search begins at the category's own row. A
// category that has no row gives nullptr.
QPushButton* CategoryManagerView::renameButton(const QString& category) const
{
    QWidget* found = row(category);
    return found ? found->findChild<QPushButton*>(QStringLiteral("renameCategory")) : nullptr;
}

// The same lookup as renameButton(), with nullptr for a category that is not listed.
QPushButton* CategoryManagerView::deleteButton(const QString& category) const
{
    QWidget* found = row(category);
    return found ? found->findChild<QPushButton*>(QStringLiteral("deleteCategory")) : nullptr;
}

// Looks at the widgets and not at the model, so the answer describes what the list holds now, even
// if the model has changed since it was built.
bool CategoryManagerView::showsPlaceholder() const
{
    QWidget* placeholder = m_list->findChild<QWidget*>(QStringLiteral("categoryPlaceholder"));
    return placeholder != nullptr;
}
