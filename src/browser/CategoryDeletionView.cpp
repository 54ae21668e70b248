#include "browser/CategoryDeletionView.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CategoryDeletionView::CategoryDeletionView(AppModel& model, const QString& name, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_name(name)
    , m_replacement(AppModel::uncategorized())
{
    setObjectName(QStringLiteral("categoryDeletion"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 300);
    setWindowTitle(QStringLiteral("删除分类"));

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
    auto* title = new ToneLabel(QStringLiteral("删除“") + name + QStringLiteral("”？"), Typography::headline(),
                                [] { return Palette::primaryLabel(); });
    title->setObjectName(QStringLiteral("categoryDeletionTitle"));
    titles->addWidget(title);
    titles->addWidget(new ToneLabel(QStringLiteral("只删除分类，保留所有项目资料。"), Typography::callout(),
                                    [] { return Palette::secondaryLabel(); }));
    header->addLayout(titles, 1);
    column->addLayout(header);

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
    m_picker->setObjectName(QStringLiteral("categoryDestination"));
    m_picker->setAccessibleName(QStringLiteral("迁移到"));
    m_picker->setPlaceholderText(QStringLiteral("请选择迁移分类"));
    m_picker->setMinimumWidth(180);
    pickerLayout->addWidget(m_picker, 1);
    column->addWidget(m_pickerRow);

    m_error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    m_error->setObjectName(QStringLiteral("categoryDeletionError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelDeleteCategory"));
    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("confirmDeleteCategory"));
    for (QPushButton* b : {m_cancel, m_confirm}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumHeight(30);
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    auto paintDestructive = [this] {
        QPalette p = m_confirm->palette();
        p.setColor(QPalette::ButtonText, Palette::systemRed());
        m_confirm->setPalette(p);
    };
    paintDestructive();
    connect(&Appearance::instance(), &Appearance::changed, this, paintDestructive);
    column->addLayout(buttons);

    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(QStringLiteral("删除分类"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &CategoryDeletionView::confirmDelete);
    connect(m_picker, &QComboBox::activated, this, [this](int index) { setReplacement(m_picker->itemText(index)); });
    connect(&m_model, &AppModel::contentChanged, this, &CategoryDeletionView::refresh);
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        if (!m_model.unlocked()) reject();
    });
    refresh();
}

CategoryDeletionView* CategoryDeletionView::present(AppModel& model, const CategoryDeleteRequest& request,
                                                    QWidget* parent)
{
    auto* view = new CategoryDeletionView(model, request.name, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    return view;
}

QLabel* CategoryDeletionView::explanationLabel() const
{
    return m_explanation;
}
QLabel* CategoryDeletionView::errorLabel() const
{
    return m_error;
}

void CategoryDeletionView::setReplacement(const QString& replacement)
{
    m_replacement = replacement;
    refresh();
}

void CategoryDeletionView::refresh()
{
    if (!m_model.unlocked()) return;
    const int count = m_model.itemCountInCategory(m_name);
    m_explanation->setText(QStringLiteral("此分类有 %1 个项目（含回收站），删除后统一移到：").arg(count));
    m_explanation->setVisible(count >= 1);
    m_pickerRow->setVisible(count >= 1);
    m_confirm->setText(count >= 1 ? QStringLiteral("迁移并删除分类") : QStringLiteral("删除分类"));

    // Rebuilt from the vault as it is now; the chosen destination is kept by name, never moved to another entry.
    QStringList options = m_model.categoryOptions();
    options.removeAll(m_name);
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    m_picker->addItems(options);
    m_picker->setCurrentIndex(options.indexOf(m_replacement));
}

void CategoryDeletionView::confirmDelete()
{
    const QString destination = m_replacement;
    const SheetParts::Outcome outcome =
        SheetParts::run(m_model, [&] { return m_model.deleteCategory(m_name, destination); });
    if (outcome.ok) {
        accept();
        return;
    }
    m_localError = outcome.message;
    m_error->setText(outcome.message.value_or(QString()));
    m_error->setVisible(outcome.message.has_value());
}
