/*
 * Adapts the general deletion sheet to one category. The constructor gives the base its texts and
 * object names, arranges the widgets the base has already made, and hands over with finish(). From
 * then on the base is in control: its refresh() asks itemCount() and destinations(), and a
 * confirmed deletion arrives in deleteTowards() with the chosen key.
 */
#include "browser/CategoryDeletionView.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CategoryDeletionView::CategoryDeletionView(AppModel& model, const QString& name, QWidget* parent)
    : DeletionSheet(model,
                    {QStringLiteral("categoryDeletion"), QStringLiteral("Category"), QStringLiteral("删除分类"),
                     QStringLiteral("categoryDestination"), QStringLiteral("请选择迁移分类"),
                     QStringLiteral("此分类有 %1 个项目（含回收站），删除后统一移到："),
                     QStringLiteral("迁移并删除分类"), QStringLiteral("删除分类")},
                    parent)
    , m_name(name)
{
    setFixedSize(460, 300);

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::cardSurface(); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new SymbolView(QStringLiteral("folder.badge.minus"), 26);
    symbol->setColorSource([] { return Palette::accent(); });
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(titleLabel(name));
    titles->addWidget(new ToneLabel(QStringLiteral("只删除分类，保留所有项目资料。"), Typography::callout(),
                                    [] { return Palette::secondaryLabel(); }));
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addWidget(m_explanation);
    m_picker->setMinimumWidth(180);
    column->addWidget(m_pickerRow);
    column->addWidget(m_error);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {m_cancel, m_confirm}) {
        b->setMinimumHeight(30);
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    // Has to be the last step: finish() runs refresh(), which calls the virtual itemCount() and
    // destinations(). In the base constructor those calls would not reach this class, and m_name
    // would not exist yet. The uncategorized entry is the first destination.
    finish(content, AppModel::uncategorized());
}

CategoryDeletionView* CategoryDeletionView::present(AppModel& model, const CategoryDeleteRequest& request,
                                                    QWidget* parent)
{
    return SheetParts::present(new CategoryDeletionView(model, request.name, parent));
}

// A result of 0 makes refresh() hide the explanation and the picker, as there is nothing to move.
int CategoryDeletionView::itemCount() const
{
    return m_model.itemCountInCategory(m_name);
}

// Leaves out the category being deleted, so its items cannot be sent back to it. The name is both
// label and key: with A, B and C, deleting B offers (A, A) and (C, C).
QList<std::pair<QString, QString>> CategoryDeletionView::destinations() const
{
    QList<std::pair<QString, QString>> options;
    for (const QString& category : m_model.categoryOptions())
        if (category != m_name) options.append({category, category});
    return options;
}

// The key is taken by value so that it lives in the coroutine's own frame; a reference could
// outlast the caller's string during the wait.
QCoro::Task<bool> CategoryDeletionView::deleteTowards(QString key)
{
    QCoro::Task<bool> deleting = m_model.deleteCategoryInBackground(m_name, key);
    const bool done = co_await deleting;
    co_return done;
}
