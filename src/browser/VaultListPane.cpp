/*
 * Lays a header with title, subtitle and count badge over a stack whose two pages are the item
 * list and the empty state. setItems is the way in for data: it stores the count, fills the list,
 * picks the empty text, switches the page and rewrites the header. A filter or query change from
 * the model rewrites only the header, so the page and the count stay as they were until the owner
 * calls setItems again.
 */
#include "browser/VaultListPane.h"

#include "app/EmptyStateCreateButtonStyle.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/BrowserLabel.h"
#include "browser/ContentUnavailableView.h"
#include "browser/VaultList.h"
#include "session/AppModel.h"
#include "vault/VaultText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The count badge: a capsule in the window colour.
class Badge : public BrowserLabel {
public:
    Badge()
    {
        setObjectName(QStringLiteral("listCount"));
        setFont(Typography::system(12, QFont::Medium));
        setColorSource([] { return Palette::secondaryLabel(); });
        setContentsMargins(10, 5, 10, 5);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before the base class runs, because a widget can
            // have only one active painter at a time and the label may open its own.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            const QRectF r(rect());
            // Half the height as radius makes both ends semicircles: a badge 24 high gets radius
            // 12.
            path.addRoundedRect(r, r.height() / 2, r.height() / 2);
            painter.fillPath(path, Palette::windowBackground());
        }
        BrowserLabel::paintEvent(event);
    }
};

// The create button answers clicks inside its rounded shape only (radius 12), as it is drawn.
class RoundedButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool hitButton(const QPoint& pos) const override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        // The position names a pixel by its top left corner, so half a pixel is added to test its
        // centre. Pixel (0, 0) is tested at (0.5, 0.5), about 16.3 from the corner's centre at
        // (12, 12), so it misses.
        return shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
    }
};

class StrokeLine : public QWidget {
public:
    StrokeLine() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::stroke());
    }
};

} // namespace

VaultListPane::VaultListPane(AppModel& model, ItemAction onEdit, ItemAction onDelete, std::function<void()> onCreate,
                             QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_onCreate(std::move(onCreate))
{
    setObjectName(QStringLiteral("listPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("listHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 27, 26, 24);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    m_title = new BrowserLabel;
    m_title->setObjectName(QStringLiteral("listTitle"));
    m_title->setFont(Typography::system(25, QFont::Bold));
    m_title->setColorSource([] { return Palette::primaryLabel(); });
    // An explicit minimum overrides the one from the text, so a long filter name can't force the
    // column wider.
    m_title->setMinimumWidth(1);
    m_subtitle = new BrowserLabel;
    m_subtitle->setObjectName(QStringLiteral("listSubtitle"));
    m_subtitle->setFont(Typography::system(12));
    m_subtitle->setColorSource([] { return Palette::secondaryLabel(); });
    m_subtitle->setMinimumWidth(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_badge = new Badge;
    row->addWidget(m_badge, 0, Qt::AlignBottom);
    column->addWidget(header);
    column->addWidget(new StrokeLine);

    m_stack = new QStackedWidget;
    m_list = new VaultList(model, std::move(onEdit), std::move(onDelete));
    m_empty = new ContentUnavailableView;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_create = new RoundedButton(QStringLiteral("新建项目"));
    m_create->setObjectName(QStringLiteral("emptyCreateItem"));
    // setStyle does not take ownership, so one style object is shared by all panes and lives until
    // the process ends.
    static EmptyStateCreateButtonStyle* style = new EmptyStateCreateButtonStyle;
    m_create->setStyle(style);
    m_create->setIcon(Symbols::icon(QStringLiteral("plus"), Qt::white, 13));
    m_create->setIconSize(QSize(13, 13));
    m_create->setEnabled(bool(m_onCreate));
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (m_onCreate) m_onCreate();
    });
    m_empty->setAction(m_create);
    // The first page added becomes the current one, so showsList is true until a setItems call
    // with no items.
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    connect(&m_model, &AppModel::filterChanged, this, &VaultListPane::refreshHeader);
    connect(&m_model, &AppModel::queryChanged, this, &VaultListPane::refreshHeader);
}

bool VaultListPane::searchActive(const QString& query)
{
    return !VaultText::trimmed(query).isEmpty();
}

// The order of the tests matters: a search that finds nothing in the trash reports noResults, not
// emptyTrash, because the query is looked at before the filter.
VaultListPane::EmptyCase VaultListPane::emptyCase() const
{
    if (m_count > 0) return EmptyCase::none;
    if (searchActive(m_model.query())) return EmptyCase::noResults;
    if (m_model.filter() == AppModel::trashFilter()) return EmptyCase::emptyTrash;
    return EmptyCase::emptyFilter;
}

void VaultListPane::setItems(const ItemList& items)
{
    // Set first, since emptyCase and badgeText both read it below.
    m_count = int(items.size());
    m_list->setItems(items);
    const EmptyCase now = emptyCase();
    // The empty state is laid out again only when what it says changes.
    if (now != EmptyCase::none && now != m_shownEmptyCase) {
        // Kept while the list is shown, so going from an empty filter to three items and back sets
        // the empty text once.
        m_shownEmptyCase = now;
        showEmptyCase(now);
    }
    m_stack->setCurrentWidget(m_count > 0 ? static_cast<QWidget*>(m_list) : m_empty);
    refreshHeader();
}

void VaultListPane::showEmptyCase(EmptyCase now)
{
    switch (now) {
    case EmptyCase::none: return;
    case EmptyCase::noResults:
        m_empty->setContent(QStringLiteral("没有找到项目"), QStringLiteral("magnifyingglass"),
                            QStringLiteral("试试其他名称、账号、网址、分类或类型。"));
        break;
    case EmptyCase::emptyTrash:
        m_empty->setContent(QStringLiteral("回收站为空"), QStringLiteral("tray"),
                            QStringLiteral("移至回收站的项目会显示在这里，可随时恢复。"));
        break;
    case EmptyCase::emptyFilter:
        m_empty->setContent(QStringLiteral("还没有项目"), QStringLiteral("tray"),
                            QStringLiteral("把需要保存的账号和信息放在这里。"));
        break;
    }
    // Only the plain empty filter offers creation; createButton returns nullptr in the other two
    // cases.
    m_empty->setActionShown(now == EmptyCase::emptyFilter);
}

QPushButton* VaultListPane::createButton() const
{
    return m_empty->actionShown() ? m_create : nullptr;
}

bool VaultListPane::showsList() const
{
    return m_stack->currentWidget() == m_list;
}

QString VaultListPane::titleText() const
{
    return m_model.filter();
}

QString VaultListPane::subtitleText() const
{
    // Trimming only decides whether a search is on; the query itself is quoted with any
    // surrounding blanks.
    if (searchActive(m_model.query())) return QStringLiteral("“") + m_model.query() + QStringLiteral("”的搜索结果");
    return QStringLiteral("让重要的信息，随手可得。");
}

QString VaultListPane::badgeText() const
{
    return QString::number(m_count);
}

void VaultListPane::refreshHeader()
{
    m_title->setText(titleText());
    m_subtitle->setText(subtitleText());
    m_badge->setText(badgeText());
}

void VaultListPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::cardSurface());
}
