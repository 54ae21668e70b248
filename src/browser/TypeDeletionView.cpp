/*
 * Fills the deletion sheet for one item type: the constructor arranges the base sheet's widgets in
 * a card, and the overrides answer how many items the type has, which types can receive them and
 * how the deletion runs. The type itself is copied at construction, while counts and candidates
 * are read from the session on each call.
 */
#include "browser/TypeDeletionView.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QPushButton>
#include <QVBoxLayout>

TypeDeletionView::TypeDeletionView(AppModel& model, const ItemType& type, QWidget* parent)
    : DeletionSheet(model,
                    {QStringLiteral("typeDeletion"), QStringLiteral("Type"), QStringLiteral("删除项目类型"),
                     QStringLiteral("replacementType"), QStringLiteral("请选择迁移类型"),
                     QStringLiteral("此类型包含 %1 个项目（含回收站）。请选择迁移目标，资料将完整保留。"),
                     QStringLiteral("迁移项目并删除类型"), QStringLiteral("删除类型")},
                    parent)
    , m_type(type)
{
    setFixedSize(480, 340);

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::windowBackground(); });
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    column->addWidget(titleLabel(type.name));
    m_note = new ToneLabel(QStringLiteral("此类型没有项目，可以直接删除。"), Typography::system(13),
                           [] { return Palette::secondaryLabel(); });
    column->addWidget(m_note);
    column->addWidget(m_explanation);
    column->addWidget(m_pickerRow);
    column->addWidget(m_error);
    column->addWidget(m_confirm, 0, Qt::AlignLeft);
    outer->addWidget(SheetParts::formSection(QString(), card));
    outer->addStretch(1);

    const QList<ItemType> others = candidates();
    // With types A, B and C and B being deleted, A is preselected; without another type the key
    // passed is empty.
    finish(content, others.isEmpty() ? QString() : others.first().id)->setCancellationAction(m_cancel);
}

TypeDeletionView* TypeDeletionView::present(AppModel& model, const ItemType& type, QWidget* parent)
{
    return SheetParts::present(new TypeDeletionView(model, type, parent));
}

QList<ItemType> TypeDeletionView::candidates() const
{
    QList<ItemType> others;
    for (const ItemType& t : m_model.content().types)
        if (t.id != m_type.id) others.append(t);
    return others;
}

QLabel* TypeDeletionView::noteLabel() const
{
    return m_note;
}

int TypeDeletionView::itemCount() const
{
    return m_model.itemCountOfType(m_type.id);
}

QList<std::pair<QString, QString>> TypeDeletionView::destinations() const
{
    QList<std::pair<QString, QString>> options;
    for (const ItemType& t : candidates())
        options.append({t.name, t.id});
    return options;
}

QCoro::Task<bool> TypeDeletionView::deleteTowards(QString key)
{
    // An empty key stands for "no destination" and is passed on as an absent value, not as an
    // empty id.
    QCoro::Task<bool> deleting =
        m_model.deleteTypeInBackground(m_type.id, key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    const bool done = co_await deleting;
    co_return done;
}

void TypeDeletionView::counted(int count)
{
    // The note says that the type has no items, so it shows for a count of 0 and hides from 1
    // upwards.
    m_note->setVisible(count < 1);
}
