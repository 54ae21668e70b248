/*
 * Shows one vault item as a scrolling column and passes edit, delete and restore to the callbacks
 * given at construction. build creates the lasting widgets once; refresh then copies m_item into
 * them and shows or hides sections by the item's kind, contents and trash state. setItem replaces
 * the data in place, showItem first resets what belonged to the previous item, and forget empties
 * the view when the model is about to lock. The hand-painted helper widgets read their colours
 * while painting, so a repaint is enough after an appearance change.
 */
#include "browser/ItemDetailView.h"

#include "app/CardModifier.h"
#include "app/CopyAction.h"
#include "app/ItemAvatar.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/SecretField.h"
#include "app/SelectableText.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/BrowserText.h"
#include "browser/BrowserLabel.h"
#include "browser/SlimScrollBar.h"
#include "session/AppModel.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A symbol followed by a text, in one colour; used for the header label and the trash banner.
class SymbolLabel : public QWidget {
public:
    // The colour is a function asked at each paint, not a stored value, so the label follows an
    // appearance change without being rebuilt.
    SymbolLabel(const QString& symbol, const QString& text, QFont font, std::function<QColor()> color,
                QWidget* parent = nullptr)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_text(text)
        , m_font(std::move(font))
        , m_color(std::move(color))
    {
        // The text is painted by hand, so assistive technology learns it from this name.
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(m_font);
        // The gap of 6 must match the text offset in paintEvent, and 2 pixels are spare. With a
        // font 16 high the icon is 14 and the label 18 high.
        return QSize(iconSize() + 6 + metrics.horizontalAdvance(m_text) + 2, qMax(iconSize(), metrics.height()) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_color();
        Symbols::paint(painter, m_symbol, QRectF(0, (height() - iconSize()) / 2.0, iconSize(), iconSize()), color);
        painter.setFont(m_font);
        painter.setPen(color);
        painter.drawText(QRectF(iconSize() + 6, 0, width() - iconSize() - 6, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    // Tied to the font so that the symbol grows with the text; sizeHint and paintEvent both rely
    // on it.
    int iconSize() const { return QFontMetrics(m_font).height() - 2; }
    QString m_symbol;
    QString m_text;
    QFont m_font;
    std::function<QColor()> m_color;
};

// The disclosure label of the details block: chevron, folder and the category.
class DisclosureButton : public QToolButton {
public:
    explicit DisclosureButton(QWidget* parent = nullptr)
        : QToolButton(parent)
    {
        setObjectName(QStringLiteral("detailsDisclosure"));
        // A click flips the checked state, whose toggled signal opens or closes the details body;
        // paintEvent picks the chevron from the same state.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(Typography::system(12));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setCategory(const QString& category)
    {
        m_category = category;
        setAccessibleName(category);
        // A long category is cut short when painted, so the tool tip offers it as well.
        setToolTip(BrowserText::toolTip(category));
        update();
    }
    QString category() const { return m_category; }
    QSize sizeHint() const override { return QSize(200, qMax(20, QFontMetrics(font()).height() + 4)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = Palette::secondaryLabel();
        const qreal cy = height() / 2.0;
        QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // Checked draws a chevron pointing down, unchecked one pointing right, both around the
        // vertical middle.
        if (isChecked())
            painter.drawPolyline(QPolygonF({{2, cy - 2}, {6, cy + 2}, {10, cy - 2}}));
        else
            painter.drawPolyline(QPolygonF({{4, cy - 4}, {8, cy}, {4, cy + 4}}));
        Symbols::paint(painter, QStringLiteral("folder"), QRectF(18, cy - 7, 14, 14), color);
        painter.setFont(font());
        painter.setPen(color);
        // The folder ends at 18 + 14 = 32, and a gap of 6 puts the text at 38. The rest of the
        // width limits the elided category.
        const QRectF text(38, 0, width() - 38, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font()).elidedText(m_category, Qt::ElideRight, text.width()));
    }

private:
    QString m_category;
};

// A one-pixel line that stops 18 pixels short of both sides: in a width of 400 it runs from 18 to
// 382.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(18, 0, width() - 36, 1), Palette::stroke());
    }
};

// A plain background in the window colour behind the detail's content.
class DetailSurface : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::windowBackground());
    }
};

// The prominent restore button: white label on the accent colour, full width.
class ProminentButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return QSize(160, 36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = Appearance::instance().isDark();
        const QColor fill = isDown() ? Palette::accent().darker(115) : Palette::accent();
        // The label turns nearly black in the dark appearance and is white otherwise.
        const QColor label = dark ? QColor(0x17, 0x18, 0x1E) : QColor(Qt::white);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, isEnabled() ? fill : Palette::withOpacity(fill, 0.5));
        const QFontMetricsF metrics(font());
        const qreal side = 15;
        // Symbol, gap and text are centred as one group. With a text 60 wide the total is 81, so
        // in a button 300 wide the symbol starts at 109.5.
        const qreal total = side + 6 + metrics.horizontalAdvance(text());
        const qreal left = (width() - total) / 2;
        Symbols::paint(painter, QStringLiteral("arrow.uturn.backward"), QRectF(left, (height() - side) / 2, side, side),
                       label, 1.1);
        painter.setPen(label);
        painter.setFont(font());
        // The rectangle is 2 pixels wider than the measured text, so that rounding does not clip
        // the last character.
        painter.drawText(QRectF(left + side + 6, 0, total - side - 6 + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        // This paintEvent replaces the base class's drawing, including its focus mark, so keyboard
        // focus has to be shown here.
        if (hasFocus()) {
            painter.setPen(QPen(Palette::withOpacity(label, 0.7), 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    }
};

// The borderless destructive button: a red trash symbol and label.
class DestructiveButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override
    {
        // The 10 at the end covers the left offset of 4 used in paintEvent and leaves about 6
        // pixels spare after the text.
        return QSize(int(15 + 6 + QFontMetricsF(font()).horizontalAdvance(text()) + 10), 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor red = Palette::systemRed();
        if (isDown()) red = red.darker(120);
        const qreal side = 15;
        Symbols::paint(painter, QStringLiteral("trash"), QRectF(4, (height() - side) / 2, side, side), red);
        painter.setPen(red);
        painter.setFont(font());
        painter.drawText(QRectF(4 + side + 6, 0, width() - side - 10, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.6), 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 6, -1, -6), 6, 6);
        }
    }
};

// The card is returned without a parent; the layout it is added to gives it one, and with it an
// owner.
QWidget* cardWidget(QWidget* child = nullptr)
{
    auto* card = new QWidget;
    CardModifier::apply(card);
    Q_UNUSED(child);
    return card;
}

} // namespace

ItemDetailView::ItemDetailView(AppModel& model, const VaultItem& item, std::function<void()> onEdit,
                               std::function<void()> onDelete, std::function<void()> onRestore, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_item(item)
    , m_onEdit(std::move(onEdit))
    , m_onDelete(std::move(onDelete))
    , m_onRestore(std::move(onRestore))
{
    setObjectName(QStringLiteral("itemDetail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    makeSlimScrollBar(verticalScrollBar());
    // refresh writes into widgets that build creates, so this order must stay.
    build();
    refresh();
    connect(&Appearance::instance(), &Appearance::changed, this, &ItemDetailView::refreshColors);
    connect(&m_model, &AppModel::aboutToLock, this, &ItemDetailView::forget);
}

// Every kind keeps this value in the item's username, so the label alone says what it means for
// Wi-Fi and API items.
QString ItemDetailView::accountLabel(ItemKind kind)
{
    switch (kind) {
    case ItemKind::wifi: return QStringLiteral("网络名称");
    case ItemKind::api: return QStringLiteral("项目名称");
    default: return QStringLiteral("账号");
    }
}

QString ItemDetailView::secretLabel(ItemKind kind)
{
    return kind == ItemKind::api ? QStringLiteral("密钥") : QStringLiteral("密码");
}

QString ItemDetailView::notesHeading(ItemKind kind)
{
    return kind == ItemKind::note ? QStringLiteral("笔记") : QStringLiteral("备注");
}

QString ItemDetailView::formatDate(double timestamp)
{
    // Timestamps count seconds from 2001-01-01 UTC.
    static const qint64 referenceEpoch = 978307200;
    // A timestamp of 0 becomes 978307200 seconds after 1970, which is midnight UTC on 2001-01-01.
    // The day is then taken in the system's time zone, so west of UTC that same moment reads
    // 2000年12月31日. Multiplying before the cast keeps fractions of a second down to milliseconds.
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(qint64((timestamp + referenceEpoch) * 1000.0), QTimeZone::systemTimeZone());
    return QLocale(QLocale::Chinese, QLocale::China).toString(moment.date(), QStringLiteral("yyyy年M月d日"));
}

// Creates the sections from top to bottom and leaves texts and visibility that depend on the item
// to refresh. The credential card stays empty here; rebuildCard fills it when an item first needs
// it.
void ItemDetailView::build()
{
    auto* surface = new DetailSurface;
    m_content = surface;
    auto* outer = new QHBoxLayout(surface);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget;
    // The column takes the whole width until it reaches 620, and the stretches on both sides share
    // what is left. In a view 900 wide that makes 140 on either side.
    columnWidget->setMaximumWidth(620);
    outer->addStretch(0);
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Header bar.
    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolLabel(QStringLiteral("lock.shield"), QStringLiteral("项目详情"), Typography::system(11),
                                      [] { return Palette::secondaryLabel(); }));
    header->addStretch(1);
    m_edit = new QPushButton(QStringLiteral("编辑"));
    m_edit->setObjectName(QStringLiteral("editItem"));
    m_edit->setToolTip(BrowserText::withShortcut(QStringLiteral("编辑项目"), QKeySequence(Qt::CTRL | Qt::Key_E)));
    m_edit->setCursor(Qt::PointingHandCursor);
    // An empty callback leaves the button visible but disabled.
    m_edit->setEnabled(bool(m_onEdit));
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (m_onEdit) m_onEdit();
    });
    header->addWidget(m_edit);
    column->addLayout(header);

    // Identity.
    auto* identityWidget = new QWidget;
    auto* identity = new QHBoxLayout(identityWidget);
    identity->setContentsMargins(0, 6, 0, 3);
    identity->setSpacing(15);
    m_avatar = new ItemAvatar(m_item, 58);
    identity->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(8);
    m_name = new ParagraphLabel;
    m_name->setObjectName(QStringLiteral("detailName"));
    m_name->setTextFont(Typography::system(20, QFont::Bold));
    m_name->setColorSource([] { return Palette::primaryLabel(); });
    m_type = new BrowserLabel;
    m_type->setObjectName(QStringLiteral("detailType"));
    m_type->setFont(Typography::system(12));
    m_type->setColorSource([] { return Palette::secondaryLabel(); });
    m_type->setElided(true);
    names->addWidget(m_name);
    names->addWidget(m_type);
    identity->addLayout(names, 1);
    column->addWidget(identityWidget);

    // Trash banner.
    m_banner = new SymbolLabel(QStringLiteral("trash"), QStringLiteral("已在回收站，可恢复此项目"),
                               Typography::callout(), [] { return Palette::systemOrange(); });
    m_banner->setObjectName(QStringLiteral("trashBanner"));
    column->addWidget(m_banner);

    // Credentials.
    m_card = cardWidget();
    m_card->setObjectName(QStringLiteral("credentialCard"));
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    column->addWidget(m_card);

    // Notes.
    m_notes = new QWidget;
    m_notes->setObjectName(QStringLiteral("notesSection"));
    auto* notes = new QVBoxLayout(m_notes);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(12);
    m_notesHeading = new BrowserLabel;
    m_notesHeading->setFont(Typography::small());
    m_notesHeading->setColorSource([] { return Palette::secondaryLabel(); });
    m_notesHeading->setContentsMargins(3, 0, 0, 0);
    notes->addWidget(m_notesHeading);
    auto* notesCard = cardWidget();
    auto* notesCardLayout = new QVBoxLayout(notesCard);
    notesCardLayout->setContentsMargins(18, 18, 18, 18);
    auto* body = new SelectableText;
    // refresh, showItem and notesText find the body by this name and skip it when the search
    // fails, so a renamed body would stay empty without any error.
    body->setObjectName(QStringLiteral("notesText"));
    body->setFont(Typography::body14());
    body->setLineSpacing(5);
    body->setColorSource([] { return Palette::primaryLabel(); });
    notesCardLayout->addWidget(body);
    m_notesBody = nullptr;
    notes->addWidget(notesCard);
    column->addWidget(m_notes);

    // Details.
    m_details = cardWidget();
    m_details->setObjectName(QStringLiteral("detailsBlock"));
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(18, 18, 18, 18);
    details->setSpacing(0);
    auto* toggle = new DisclosureButton;
    // refresh casts this pointer back to DisclosureButton without a check, so the toggle must
    // remain of that class.
    m_detailsToggle = toggle;
    connect(toggle, &QToolButton::toggled, this, [this](bool on) { setDetailsExpanded(on); });
    details->addWidget(toggle);
    m_detailsBody = new QWidget;
    auto* rows = new QVBoxLayout(m_detailsBody);
    rows->setContentsMargins(0, 16, 0, 0);
    rows->setSpacing(14);
    // refresh fills the rows by position, 0 for the category, 1 for the creation and 2 for the
    // update date, so the order of these titles is fixed.
    for (const QString& title : {QStringLiteral("所属分类"), QStringLiteral("创建日期"), QStringLiteral("更新日期")}) {
        auto* row = new QHBoxLayout;
        auto* t = new BrowserLabel(title);
        t->setFont(Typography::caption());
        t->setColorSource([] { return Palette::secondaryLabel(); });
        auto* v = new BrowserLabel;
        v->setFont(Typography::caption());
        v->setColorSource([] { return Palette::secondaryLabel(); });
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setElided(true);
        row->addWidget(t);
        row->addStretch(1);
        row->addWidget(v, 1);
        rows->addLayout(row);
        m_detailRows.append(std::make_pair(t, v));
    }
    // Hidden to match the toggle, which starts unchecked and so sends no signal that would hide
    // the body.
    m_detailsBody->setVisible(false);
    details->addWidget(m_detailsBody);
    column->addWidget(m_details);

    // Restore and delete.
    m_restore = new ProminentButton(QStringLiteral("恢复项目"));
    m_restore->setFont(Typography::system(14, QFont::DemiBold));
    m_restore->setObjectName(QStringLiteral("restoreItem"));
    m_restore->setCursor(Qt::PointingHandCursor);
    m_restore->setMinimumHeight(36);
    m_restore->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (m_onRestore) m_onRestore();
    });
    column->addWidget(m_restore);
    // Created without a label, because the wording depends on whether the item is in the trash;
    // refresh sets it.
    m_delete = new DestructiveButton;
    m_delete->setObjectName(QStringLiteral("deleteItem"));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setMinimumHeight(44);
    m_delete->setFont(Typography::callout());
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_onDelete) m_onDelete();
    });
    column->addWidget(m_delete, 0, Qt::AlignLeft);
    column->addStretch(1);

    // The scroll area takes ownership of the surface. Qt wants the widget's layout in place before
    // this call, otherwise the content would not become visible.
    setWidget(surface);
    // Must come after the restore and delete buttons exist, since it uses both without a null
    // check.
    refreshColors();
}

// Replaces the data without startOver, so an open details block stays open. It suits an update of
// the item already on show; showItem is for switching to another one.
void ItemDetailView::setItem(const VaultItem& item)
{
    m_item = item;
    refresh();
}

// Switches to another item. The reset runs before m_item is replaced, while m_fields still lists
// the fields in use for the previous one.
void ItemDetailView::showItem(const VaultItem& item)
{
    startOver();
    // A copy confirmation belongs to the item it was made for.
    for (SecretField* field : m_fields)
        field->copyButton()->clearCopied();
    // The notes keep the height their text needed until the next resize; a new view starts without one.
    if (auto* body = m_notes->findChild<SelectableText*>(QStringLiteral("notesText"))) body->setMinimumHeight(0);
    m_item = item;
    refresh();
    // startOver already scrolled up, but refresh has since changed texts and visible sections, so
    // the position is set once more for the new content.
    verticalScrollBar()->setValue(0);
}

// Returns the view to its first state, with details closed, secrets masked and the scroll position
// at the top, without touching the item's data. showItem and forget both begin their reset with
// it.
void ItemDetailView::startOver()
{
    if (m_expanded) setDetailsExpanded(false);
    for (SecretField* field : m_fields)
        if (field->revealed()) field->setRevealed(false);
    verticalScrollBar()->setValue(0);
}

// The copies are taken back first, while the texts they came from are still in the widgets; the
// later steps overwrite those texts.
void ItemDetailView::forget()
{
    // What was selected or copied of the item here leaves the clipboard and the selection too.
    for (SelectableText* text : findChildren<SelectableText*>())
        text->takeBackCopies();
    startOver();
    // Emptied by hand because refresh fills the card only for an item that shows credentials,
    // which a blank item need not do. The pointers are null until the first such item, hence the
    // check. The three are named here since m_fields leaves out a hidden web site.
    for (SecretField* field : {m_accountField, m_secretField, m_websiteField})
        if (field) field->setValue(QString());
    // With a blank item in place, refresh overwrites the name, notes, category and dates still
    // held by the widgets.
    m_item = VaultItem();
    refresh();
}

void ItemDetailView::setDetailsExpanded(bool expanded)
{
    m_expanded = expanded;
    // setChecked emits toggled, which calls this method again. That second call finds the state
    // already equal, so the recursion ends after one step; without the comparison a click and a
    // call from code could not share this path as plainly.
    if (m_detailsToggle->isChecked() != expanded) m_detailsToggle->setChecked(expanded);
    m_detailsBody->setVisible(expanded);
}

// Creates the fields at the first item with credentials and reuses them afterwards, so a later
// item only changes labels and values. The web site field always exists from then on and is hidden
// together with its divider when the address is empty.
void ItemDetailView::rebuildCard()
{
    const bool website = !m_item.website.isEmpty();
    if (!m_accountField) {
        m_accountField = new SecretField(m_model, accountLabel(m_item.kind), m_item.username, false);
        m_secretField = new SecretField(m_model, secretLabel(m_item.kind), m_item.password, true);
        m_websiteField = new SecretField(m_model, QStringLiteral("网站"), m_item.website, false);
        m_websiteDivider = new Divider;
        m_cardLayout->addWidget(m_accountField);
        m_cardLayout->addWidget(new Divider);
        m_cardLayout->addWidget(m_secretField);
        m_cardLayout->addWidget(m_websiteDivider);
        m_cardLayout->addWidget(m_websiteField);
    }
    // The same secret stays revealed when only the labels or the web site change; another one starts masked.
    m_accountField->setLabel(accountLabel(m_item.kind));
    m_accountField->setValue(m_item.username);
    m_secretField->setLabel(secretLabel(m_item.kind));
    m_secretField->setValue(m_item.password);
    m_websiteField->setValue(m_item.website);
    m_websiteField->setVisible(website);
    m_websiteDivider->setVisible(website);
    // startOver and showItem walk this list to mask fields and clear copy marks. It holds two
    // entries, or three when the item has a web site.
    m_fields = {m_accountField, m_secretField};
    if (website) m_fields.append(m_websiteField);
}

// Brings the widgets in line with m_item and can be repeated at will. Callers change m_item first
// and then call it.
void ItemDetailView::refresh()
{
    // The presence of a deletion date alone marks an item as trashed. It hides the edit button,
    // shows the banner and the restore button, and changes the wording of the delete button.
    const bool trashed = m_item.deletedAt.has_value();
    m_edit->setVisible(!trashed);
    // Relies on build having stored an ItemAvatar in m_avatar; the cast does not check it.
    static_cast<ItemAvatar*>(m_avatar)->setItem(m_item);
    m_name->setText(m_item.name);
    m_type->setText(m_model.typeName(m_item));
    m_banner->setVisible(trashed);

    const bool credentials = m_item.showsCredentialFields();
    m_card->setVisible(credentials);
    if (credentials) rebuildCard();

    // A note keeps its section even when empty and then shows the placeholder text, while an API
    // item without notes loses the section altogether.
    const bool notes = !m_item.notes.isEmpty() || m_item.kind == ItemKind::note;
    m_notes->setVisible(notes);
    m_notesHeading->setText(notesHeading(m_item.kind));
    // The text is set even when the section is hidden, so notes of the previous item do not stay
    // behind in the widget.
    if (auto* body = m_notes->findChild<SelectableText*>(QStringLiteral("notesText")))
        body->setText(m_item.notes.isEmpty() ? QStringLiteral("暂无内容") : m_item.notes);

    static_cast<DisclosureButton*>(m_detailsToggle)->setCategory(m_item.category);
    m_detailRows[0].second->setText(m_item.category);
    m_detailRows[1].second->setText(formatDate(m_item.createdAt));
    m_detailRows[2].second->setText(formatDate(m_item.updatedAt));

    m_restore->setVisible(trashed);
    // Only the wording differs: a click runs the same m_onDelete in both cases, so the choice
    // between trashing and deleting for good is not made here.
    m_delete->setText(trashed ? QStringLiteral("永久删除") : QStringLiteral("移至回收站"));
    refreshColors();
}

// Schedules repaints of the surface and the two painted buttons, which read the palette while
// painting; no colour is stored here.
void ItemDetailView::refreshColors()
{
    if (m_content) m_content->update();
    m_restore->update();
    m_delete->update();
}

void ItemDetailView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
}

QString ItemDetailView::nameText() const
{
    return m_name->text();
}
QString ItemDetailView::typeText() const
{
    return m_type->text();
}
QString ItemDetailView::notesHeadingText() const
{
    return m_notesHeading->text();
}
// Returns what is displayed, so an item with empty notes yields the placeholder and not an empty
// string.
QString ItemDetailView::notesText() const
{
    auto* body = m_notes->findChild<SelectableText*>(QStringLiteral("notesText"));
    return body ? body->text() : QString();
}

// Gives the rows in display order, title and value joined by a full-width colon, for example
// 所属分类：工作. The values come from the labels, so they are as current as the last refresh, and rows
// are included even while the details are closed.
QStringList ItemDetailView::detailRows() const
{
    QStringList out;
    for (const auto& [title, value] : m_detailRows)
        out << title->text() + QStringLiteral("：") + value->text();
    return out;
}
