/*
 * Supplies the frame and the row bookkeeping for list sheets whose content a subclass builds. The
 * constructor applies only names, title, modality and size; the subclass then sets m_list and
 * m_listLayout and calls finish(), which wraps the content in a SheetNavigation, connects the
 * model's signals and fills the list through rebuildList(). Rows share one object name and carry
 * their key in a dynamic property, so the lookups search the live widgets and no separate index
 * has to be kept in step.
 */
#include "browser/ManagerSheet.h"

#include "browser/SheetNavigation.h"
#include "session/AppModel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ManagerSheet::ManagerSheet(AppModel& model, const Names& names, QSize size, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_names(names)
{
    setObjectName(names.sheet);
    setWindowModality(Qt::WindowModal);
    setFixedSize(size);
    setWindowTitle(names.title);
}

void ManagerSheet::finish(QWidget* content, bool embedded)
{
    m_navigation = new SheetNavigation(embedded, content);
    m_navigation->setTitle(m_names.title);
    m_done = new QPushButton(QStringLiteral("完成"));
    m_done->setObjectName(m_names.done);
    m_done->setAutoDefault(false);
    m_navigation->setConfirmationAction(m_done);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigation);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_model, &AppModel::contentChanged, this, &ManagerSheet::rebuildList);
    // The qualified reject() below bypasses a subclass's override, so such an override cannot hold
    // the sheet open after a lock.
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        // A lock closes the sheet also when it waited for a write the sheet started.
        if (!m_model.unlocked()) QDialog::reject();
    });
    rebuildList();
}

void ManagerSheet::clearList()
{
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the lookups at once; deleted on the next turn of the event loop.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        // Deleting the layout item does not delete its widget, hence the separate deleteLater()
        // above.
        delete item;
    }
}

QWidget* ManagerSheet::newRow(const QString& key) const
{
    // Created without a parent: row() finds it only once it is a direct child of m_list.
    auto* row = new QWidget;
    row->setObjectName(m_names.row);
    row->setProperty(m_names.rowKey.toLatin1().constData(), key);
    return row;
}

QWidget* ManagerSheet::row(const QString& key) const
{
    for (QWidget* row : m_list->findChildren<QWidget*>(m_names.row, Qt::FindDirectChildrenOnly))
        if (row->property(m_names.rowKey.toLatin1().constData()).toString() == key) return row;
    return nullptr;
}

QStringList ManagerSheet::listedKeys() const
{
    QStringList keys;
    for (QWidget* row : m_list->findChildren<QWidget*>(m_names.row, Qt::FindDirectChildrenOnly))
        keys << row->property(m_names.rowKey.toLatin1().constData()).toString();
    return keys;
}

QString ManagerSheet::countText(const QString& key) const
{
    QWidget* found = row(key);
    auto* label = found ? found->findChild<QLabel*>(m_names.rowCount) : nullptr;
    return label ? label->text() : QString();
}
