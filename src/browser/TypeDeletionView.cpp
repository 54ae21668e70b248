#include "browser/TypeDeletionView.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TypeDeletionView::TypeDeletionView(AppModel& model, const ItemType& type, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_type(type)
{
    setObjectName(QStringLiteral("typeDeletion"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 340);
    setWindowTitle(QStringLiteral("删除项目类型"));

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::windowBackground(); });
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto* title = new ToneLabel(QStringLiteral("删除“") + type.name + QStringLiteral("”？"), Typography::headline(),
                                [] { return Palette::primaryLabel(); });
    title->setObjectName(QStringLiteral("typeDeletionTitle"));
    column->addWidget(title);
    m_note = new ToneLabel(QStringLiteral("此类型没有项目，可以直接删除。"), Typography::system(13),
                           [] { return Palette::secondaryLabel(); });
    column->addWidget(m_note);
    m_explanation = new ToneLabel(QString(), Typography::callout(), [] { return Palette::secondaryLabel(); });
    m_explanation->setWordWrap(true);
    column->addWidget(m_explanation);

    m_pickerRow = new QWidget;
    auto* pickerLayout = new QHBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(12);
    pickerLayout->addWidget(
        new ToneLabel(QStringLiteral("迁移到"), Typography::system(13), [] { return Palette::primaryLabel(); }));
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("replacementType"));
    m_picker->setAccessibleName(QStringLiteral("迁移到"));
    m_picker->setPlaceholderText(QStringLiteral("请选择迁移类型"));
    pickerLayout->addWidget(m_picker, 1);
    column->addWidget(m_pickerRow);

    m_error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    m_error->setObjectName(QStringLiteral("typeDeletionError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("confirmDeleteType"));
    m_confirm->setAutoDefault(false);
    m_confirm->setMinimumHeight(30);
    auto paintDestructive = [this] {
        QPalette p = m_confirm->palette();
        p.setColor(QPalette::ButtonText, Palette::systemRed());
        m_confirm->setPalette(p);
    };
    paintDestructive();
    connect(&Appearance::instance(), &Appearance::changed, this, paintDestructive);
    column->addWidget(m_confirm, 0, Qt::AlignLeft);
    outer->addWidget(SheetParts::formSection(QString(), card));
    outer->addStretch(1);

    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(QStringLiteral("删除项目类型"));
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelDeleteType"));
    m_cancel->setAutoDefault(false);
    navigation->setCancellationAction(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    const QList<ItemType> others = candidates();
    m_replacementID = others.isEmpty() ? QString() : others.first().id;

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &TypeDeletionView::confirmDelete);
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { setReplacementID(m_picker->itemData(index).toString()); });
    connect(&m_model, &AppModel::contentChanged, this, &TypeDeletionView::refresh);
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        if (!m_model.unlocked()) reject();
    });
    refresh();
}

TypeDeletionView* TypeDeletionView::present(AppModel& model, const ItemType& type, QWidget* parent)
{
    auto* view = new TypeDeletionView(model, type, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    return view;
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
QLabel* TypeDeletionView::explanationLabel() const
{
    return m_explanation;
}
QLabel* TypeDeletionView::errorLabel() const
{
    return m_error;
}

void TypeDeletionView::setReplacementID(const QString& id)
{
    m_replacementID = id;
    refresh();
}

void TypeDeletionView::refresh()
{
    if (!m_model.unlocked()) return;
    const int count = m_model.itemCountOfType(m_type.id);
    m_note->setVisible(count < 1);
    m_explanation->setText(
        QStringLiteral("此类型包含 %1 个项目（含回收站）。请选择迁移目标，资料将完整保留。").arg(count));
    m_explanation->setVisible(count >= 1);
    m_pickerRow->setVisible(count >= 1);
    m_confirm->setText(count >= 1 ? QStringLiteral("迁移项目并删除类型") : QStringLiteral("删除类型"));

    // Rebuilt from the vault as it is now; the chosen type is kept by id, never moved to another entry.
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    int current = -1;
    for (const ItemType& t : candidates()) {
        if (t.id == m_replacementID) current = m_picker->count();
        m_picker->addItem(t.name, t.id);
    }
    m_picker->setCurrentIndex(current);
}

void TypeDeletionView::confirmDelete()
{
    const std::optional<QString> destination =
        m_replacementID.isEmpty() ? std::nullopt : std::optional<QString>(m_replacementID);
    const SheetParts::Outcome outcome =
        SheetParts::run(m_model, [&] { return m_model.deleteType(m_type.id, destination); });
    if (outcome.ok) {
        accept();
        return;
    }
    m_localError = outcome.message;
    m_error->setText(outcome.message.value_or(QString()));
    m_error->setVisible(outcome.message.has_value());
}
