/*
 * Builds the item-type sheet from a form that adds a type and a list that is rebuilt from the
 * session's content. An addition runs as a coroutine: runAdd() locks the form through setAdding(),
 * waits for the session's write, then clears the name or shows an alert with the failure. While it
 * runs, m_adding blocks a second addition and, as long as the session is unlocked, the closing of
 * the sheet. Deleting is left to a TypeDeletionView opened on top.
 */
#include "browser/TypeManagerView.h"

#include "app/AlertText.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "browser/TypeDeletionView.h"
#include "session/AppModel.h"
#include "vault/VaultText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The row comes back without a parent; once the caller adds it to a card's layout, the label and
// the field become children of that card.
QHBoxLayout* labelled(const QString& title, QWidget* field)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new ToneLabel(title, Typography::system(13), [] { return Palette::primaryLabel(); }));
    row->addWidget(field, 1);
    return row;
}
} // namespace

TypeManagerView::TypeManagerView(AppModel& model, QWidget* parent, bool embedded)
    : ManagerSheet(model,
                   {QStringLiteral("typeManager"), QStringLiteral("项目类型"), QStringLiteral("typeManagerDone"),
                    QStringLiteral("typeRow"), QStringLiteral("typeID"), QStringLiteral("typeCount")},
                   QSize(560, 640), parent)
{
    auto* scroll = new QScrollArea;
    SheetParts::prepareScrollArea(scroll, [] { return Palette::windowBackground(); });
    auto* form = new QWidget;
    scroll->setWidget(form);
    // QScrollArea::setWidget() switches the background fill on, so this has to follow it;
    // otherwise the form would cover the surface colour of the scroll area.
    form->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // Adding a type.
    auto* addCard = new QWidget;
    auto* add = new QVBoxLayout(addCard);
    add->setContentsMargins(16, 12, 16, 14);
    add->setSpacing(10);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("typeName"));
    m_name->setPlaceholderText(QStringLiteral("例如：服务器、工作账号"));
    m_name->setAccessibleName(QStringLiteral("类型名称"));
    add->addLayout(labelled(QStringLiteral("类型名称"), m_name));
    add->addWidget(new SheetDivider);
    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("typeKind"));
    m_kind->setAccessibleName(QStringLiteral("信息格式"));
    // The raw value is stored beside the title because kind() and setKind() find their entry by
    // it, not by position or visible text.
    for (ItemKind kind : ItemKinds::allCases())
        m_kind->addItem(ItemKinds::title(kind), ItemKinds::rawValue(kind));
    add->addLayout(labelled(QStringLiteral("信息格式"), m_kind));
    auto* hint = new ToneLabel(QStringLiteral("选择适合此类项目的账号或笔记格式。"), Typography::caption(),
                               [] { return Palette::secondaryLabel(); });
    add->addWidget(hint);
    add->addWidget(new SheetDivider);
    m_add = new QPushButton(QStringLiteral("添加类型"));
    m_add->setObjectName(QStringLiteral("addType"));
    // In a dialog a push button is auto-default, and Return could then press it without the button
    // having been chosen.
    m_add->setAutoDefault(false);
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    // Icon and palette hold fixed colours, so this runs once now and again after each appearance
    // change.
    auto paintAdd = [this] {
        // Disabled, the button takes the dimmed label colour, text and symbol alike.
        const QColor dimmed = Palette::withOpacity(Palette::secondaryLabel(), 0.6);
        QIcon icon = Symbols::icon(QStringLiteral("plus"), Palette::accent(), 14);
        // Without a pixmap of its own for the disabled state, the icon would be greyed by the
        // style and no longer match the text.
        icon.addPixmap(Symbols::icon(QStringLiteral("plus"), dimmed, 14).pixmap(14, 14), QIcon::Disabled);
        m_add->setIcon(icon);
        QPalette p = m_add->palette();
        p.setColor(QPalette::Active, QPalette::ButtonText, Palette::accent());
        p.setColor(QPalette::Inactive, QPalette::ButtonText, Palette::accent());
        p.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
        m_add->setPalette(p);
    };
    paintAdd();
    connect(&Appearance::instance(), &Appearance::changed, this, paintAdd);
    add->addWidget(m_add, 0, Qt::AlignLeft);
    column->addWidget(SheetParts::formSection(QStringLiteral("添加类型"), addCard));

    // The types there are.
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("typeList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 6, 16, 6);
    m_listLayout->setSpacing(0);
    column->addWidget(SheetParts::formSection(QStringLiteral("已有类型"), m_list));

    auto* footnote =
        new ToneLabel(QStringLiteral("至少保留一种类型。删除前可迁移已有项目，账号、密码及回收站项目都会保留。"),
                      Typography::caption(), [] { return Palette::secondaryLabel(); });
    footnote->setWordWrap(true);
    footnote->setContentsMargins(10, 0, 10, 0);
    column->addWidget(footnote);
    column->addStretch(1);

    connect(m_add, &QPushButton::clicked, this, &TypeManagerView::addType);
    connect(m_name, &QLineEdit::textChanged, this, &TypeManagerView::refreshAddButton);
    finish(scroll, embedded);
    // The empty field has not emitted a change yet, so the button's first, disabled state is set
    // here.
    refreshAddButton();
}

TypeManagerView* TypeManagerView::present(AppModel& model, QWidget* parent)
{
    return SheetParts::present(new TypeManagerView(model, parent));
}

ItemKind TypeManagerView::kind() const
{
    // No current entry, or a value that names no kind, reads as login.
    return ItemKinds::fromRawValue(m_kind->currentData().toString()).value_or(ItemKind::login);
}

void TypeManagerView::setKind(ItemKind kind)
{
    m_kind->setCurrentIndex(m_kind->findData(ItemKinds::rawValue(kind)));
}

void TypeManagerView::refreshAddButton()
{
    // A name of nothing but white space counts as empty, and a running addition keeps the button
    // off whatever the text is.
    m_add->setEnabled(!m_adding && !VaultText::trimmed(m_name->text()).isEmpty());
}

void TypeManagerView::addType()
{
    if (m_adding) return;
    // QCoro starts the coroutine at once and lets it run on after the task object is gone, so
    // dropping the task here doesn't cancel the addition.
    QCoro::Task<> task = runAdd();
    Q_UNUSED(task);
}

QCoro::Task<> TypeManagerView::runAdd()
{
    // Name, kind and the session's present error are read before the write starts; settle() needs
    // the earlier error to tell a new message from one that was already there.
    const QString typed = m_name->text();
    const ItemKind chosen = kind();
    const std::optional<QString> before = m_model.error();
    // The sheet or the session can be destroyed while the coroutine is suspended, so both are
    // checked after the wait before a member is touched.
    QPointer<TypeManagerView> self(this);
    QPointer<AppModel> model(&m_model);
    setAdding(true);
    QCoro::Task<bool> adding = m_model.addTypeInBackground(typed, chosen);
    const bool ok = co_await adding;
    if (!self || !model) co_return;
    setAdding(false);
    // Settling comes before the lock check, so a message from this operation is taken out of the
    // session even when the sheet has nothing more to show.
    const SheetParts::Outcome outcome = SheetParts::settle(*model, before, ok);
    // A lock that waited for the write has closed the sheet already.
    if (!model->unlocked()) co_return;
    if (outcome.ok) {
        // Clearing emits textChanged, which disables the add button again; the sheet stays open
        // for another type.
        m_name->clear();
        co_return;
    }
    m_localError = outcome.message;
    // The typed name is kept after a failure, so it can be corrected in place.
    m_name->setFocus(Qt::OtherFocusReason);
    if (outcome.message) showError(*outcome.message);
}

void TypeManagerView::setAdding(bool adding)
{
    // The flag goes first because refreshAddButton() at the end reads it.
    m_adding = adding;
    m_add->setText(adding ? QStringLiteral("正在添加…") : QStringLiteral("添加类型"));
    m_name->setReadOnly(adding);
    m_kind->setEnabled(!adding);
    refreshAddButton();
}

// QDialog sends accept, reject and close through here, so the early return holds each of them
// back.
void TypeManagerView::done(int result)
{
    // The sheet stays until the addition's outcome is known; a lock that waited for the write closes it.
    if (m_adding && m_model.unlocked()) return;
    ManagerSheet::done(result);
}

void TypeManagerView::showError(const QString& message)
{
    if (m_alert) m_alert->close();
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("typeErrorAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("未能添加类型"));
    AlertText::set(alert, QStringLiteral("未能添加类型"), message);
    QPushButton* ok = alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    // Closing the alert also drops the message that localError() reports.
    connect(alert, &QMessageBox::finished, this, [this] { m_localError.reset(); });
    m_alert = alert;
    alert->open();
}

void TypeManagerView::remove(const ItemType& type)
{
    if (m_deleting) m_deleting->close();
    m_deleting = TypeDeletionView::present(m_model, type, this);
}

// Starts from an empty layout each time; with three types it adds three rows and two dividers.
void TypeManagerView::rebuildList()
{
    clearList();
    const QList<ItemType> types = m_model.content().types;
    for (int i = 0; i < types.size(); ++i) {
        const ItemType type = types[i];
        if (i > 0) m_listLayout->addWidget(new SheetDivider);
        QWidget* row = newRow(type.id);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 5 + 6, 0, 5 + 6);
        h->setSpacing(12);
        auto* icon = new SymbolView(ItemKinds::symbolName(type.kind), 18);
        icon->setColorSource([] { return Palette::accent(); });
        icon->setFixedWidth(22);
        h->addWidget(icon);
        auto* text = new QVBoxLayout;
        text->setSpacing(5);
        text->addWidget(new ToneLabel(type.name, Typography::system(13), [] { return Palette::primaryLabel(); }));
        auto* count = new ToneLabel(QStringLiteral("%1 个项目 · ").arg(m_model.itemCountOfType(type.id)) +
                                        ItemKinds::title(type.kind) + QStringLiteral("格式"),
                                    Typography::caption(), [] { return Palette::secondaryLabel(); });
        // This is the name the constructor gives to ManagerSheet for the count label, so the two
        // have to change together.
        count->setObjectName(QStringLiteral("typeCount"));
        text->addWidget(count);
        h->addLayout(text, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteType"));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIconSize(QSize(16, 16));
        remove->setIcon(Symbols::icon(QStringLiteral("trash"), Palette::systemRed(), 16));
        remove->setAccessibleName(QStringLiteral("删除类型：") + type.name);
        remove->setToolTip(QStringLiteral("删除类型：") + type.name);
        // One type must remain: a single type has its button disabled, while with two or more each
        // can be deleted.
        remove->setEnabled(types.size() >= 2);
        // The lambda keeps its own copy of the type, as the loop's variable is gone by the time of
        // the click.
        connect(remove, &QToolButton::clicked, this, [this, type] { this->remove(type); });
        h->addWidget(remove);
        m_listLayout->addWidget(row);
    }
}

QToolButton* TypeManagerView::deleteButton(const QString& typeID) const
{
    QWidget* found = row(typeID);
    // An id without a row gives null.
    return found ? found->findChild<QToolButton*>(QStringLiteral("deleteType")) : nullptr;
}
