/*
 * Shows what a parsed import would add and asks whether to go on. setPreview fills the labels and
 * hands the new items to the list model, whose roles the delegate reads to paint two-line rows.
 * The sheet writes nothing itself: its buttons only emit signals, and setImporting and setError
 * show how the import is going. m_importing and the row count together decide whether confirming
 * is possible.
 */
#include "settings/ImportPreviewSheet.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "vault/ItemKind.h"

#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Two lines per row: the name, and below it the kind and the category in smaller, dimmer text.
class PreviewRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // These insets and the 2-pixel gap between the lines are counted in sizeHint; change them
        // together.
        const QRect r = option.rect.adjusted(12, 6, -12, -6);
        painter->setFont(Typography::system(13));
        painter->setPen(Palette::primaryLabel());
        const QString name = index.data(Qt::DisplayRole).toString();
        const QFontMetrics nameMetrics(painter->font());
        painter->drawText(QRect(r.left(), r.top(), r.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(name, Qt::ElideRight, r.width()));
        painter->setFont(Typography::caption());
        painter->setPen(Palette::secondaryLabel());
        const QFontMetrics detailMetrics(painter->font());
        const QString detail = index.data(ImportPreviewListModel::DetailRole).toString();
        painter->drawText(QRect(r.left(), r.top() + nameMetrics.height() + 2, r.width(), detailMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(detail, Qt::ElideRight, r.width()));
        // QRect::bottom() is the last pixel row, so adding 0.5 puts the hairline in that row's
        // middle: a row at top 0 and 43 high draws it at 42.5.
        painter->setPen(QPen(Palette::withOpacity(Palette::stroke(), 0.9), 0.5));
        painter->drawLine(QPointF(option.rect.left() + 12, option.rect.bottom() + 0.5),
                          QPointF(option.rect.right() - 12, option.rect.bottom() + 0.5));
        painter->restore();
    }

    // The 14 is the paint insets plus the gap, 6 + 2 + 6. With fonts 16 and 13 pixels high, a row
    // is 16 + 13 + 14 = 43.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(200,
                     QFontMetrics(Typography::system(13)).height() + QFontMetrics(Typography::caption()).height() + 14);
    }
};

} // namespace

void ImportPreviewListModel::setItems(const QList<VaultItem>& items)
{
    // The reset pair must enclose the assignment: it makes attached views drop their old indexes
    // and ask for the row count again.
    beginResetModel();
    m_items = items;
    endResetModel();
}

int ImportPreviewListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ImportPreviewListModel::data(const QModelIndex& index, int role) const
{
    // QList::at must not be given a row past the end, so such an index yields an empty value
    // instead.
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const VaultItem& item = m_items.at(index.row());
    if (role == Qt::DisplayRole) return item.name;
    if (role == DetailRole) return ItemKinds::title(item.kind) + QStringLiteral(" · ") + item.category;
    if (role == Qt::UserRole) return item.id;
    return {};
}

ImportPreviewSheet::ImportPreviewSheet(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("importPreviewSheet"));
    setWindowTitle(QStringLiteral("导入预览"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 500);

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::cardSurface(); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    m_headline = new ToneLabel(QString(), Typography::headline(), [] { return Palette::primaryLabel(); });
    m_headline->setObjectName(QStringLiteral("previewHeadline"));
    column->addWidget(m_headline);
    m_counts = new ToneLabel(QString(), Typography::callout(), [] { return Palette::primaryLabel(); });
    m_counts->setObjectName(QStringLiteral("previewCounts"));
    m_counts->setWordWrap(true);
    column->addWidget(m_counts);
    auto* caption = new ToneLabel(QStringLiteral("重复条目不覆盖；不支持的条目未导入，请保留原密码库和源文件。"),
                                  Typography::caption(), [] { return Palette::secondaryLabel(); });
    caption->setWordWrap(true);
    column->addWidget(caption);

    m_model = new ImportPreviewListModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("previewItems"));
    m_list->setModel(m_model);
    // The view doesn't take ownership of its delegate, so the list is made its parent to have it
    // deleted.
    m_list->setItemDelegate(new PreviewRowDelegate(m_list));
    // Lets the view measure one row for the whole list, which holds because sizeHint ignores the
    // index. Rows of differing height would have to drop this.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    SheetParts::paintBackground(m_list->viewport(), [] { return Palette::secondarySurface(); });
    m_list->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 3px 2px 3px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 140, 110); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    column->addWidget(m_list, 1);

    m_error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    m_error->setObjectName(QStringLiteral("previewError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("confirmImport"));
    // Push buttons in a dialog are auto-default, so without this Enter could start the import.
    m_confirm->setAutoDefault(false);
    EditorPrimaryButtonStyle::apply(m_confirm);
    column->addWidget(m_confirm, 0, Qt::AlignLeft);

    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(QStringLiteral("导入预览"));
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelImport"));
    m_cancel->setAutoDefault(false);
    navigation->setCancellationAction(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    connect(m_confirm, &QPushButton::clicked, this, &ImportPreviewSheet::confirmRequested);
    // The button doesn't close the sheet, it only emits the signal. Escape and closing the window
    // go through reject() and end in the same signal by way of rejected.
    connect(m_cancel, &QPushButton::clicked, this, &ImportPreviewSheet::cancelRequested);
    connect(this, &QDialog::rejected, this, &ImportPreviewSheet::cancelRequested);
}

void ImportPreviewSheet::setPreview(MigrationSource source, const ImportPreview& preview)
{
    m_headline->setText(QStringLiteral("来源：") + MigrationSources::title(source) + QStringLiteral(" · ") +
                        MigrationSources::formatName(source));
    // With 12 new items, 3 duplicates and 1 unsupported entry, the line shows 12, 3 and 1 in that
    // order.
    m_counts->setText(QStringLiteral("可新增 %1 条 · 疑似重复 %2 条 · 不支持或已删除 %3 条")
                          .arg(QString::number(preview.items.size()), QString::number(preview.duplicates),
                               QString::number(preview.unsupported)));
    m_model->setItems(preview.items);
    // Kept apart from the button, because setImporting replaces the button's text for the time of
    // the write and restores it from here.
    m_confirmText = QStringLiteral("确认导入 ") + QString::number(preview.items.size()) + QStringLiteral(" 个项目");
    m_confirm->setText(m_importing ? QStringLiteral("正在导入…") : m_confirmText);
    // A preview without new items leaves nothing to confirm, even if it counts duplicates.
    m_confirm->setEnabled(!m_importing && !preview.items.isEmpty());
}

void ImportPreviewSheet::setImporting(bool importing)
{
    m_importing = importing;
    m_confirm->setText(importing ? QStringLiteral("正在导入…") : m_confirmText);
    // The preview itself isn't stored, so the model's row count tells whether there is something
    // to import.
    m_confirm->setEnabled(!importing && m_model->rowCount() > 0);
    m_cancel->setEnabled(!importing);
    // A focused button that is disabled hands the focus on: it comes back when the sheet stays.
    if (!importing && isVisible()) m_confirm->setFocus(Qt::OtherFocusReason);
}

void ImportPreviewSheet::reject()
{
    // Escape and the window's close button both arrive here, so the sheet can't be dismissed
    // during the write. Call setImporting(false) before rejecting it from code, or the call does
    // nothing.
    if (m_importing) return;
    QDialog::reject();
}

void ImportPreviewSheet::setError(const std::optional<QString>& message)
{
    // No message clears the text and hides the label, so the list gets the space back.
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

std::optional<QString> ImportPreviewSheet::error() const
{
    // isHidden() reflects only the label's own hide or show. isVisible() would also be false while
    // the sheet isn't on screen, and a message set before showing would be lost to the caller.
    if (m_error->isHidden()) return std::nullopt;
    return m_error->text();
}

QString ImportPreviewSheet::headline() const
{
    return m_headline->text();
}

QString ImportPreviewSheet::counts() const
{
    return m_counts->text();
}
