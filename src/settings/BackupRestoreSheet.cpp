#include "settings/BackupRestoreSheet.h"

#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/ProgressSpinner.h"
#include "app/SecretTextField.h"
#include "app/Typography.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

BackupRestoreSheet::BackupRestoreSheet(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settingsRestoreSheet"));
    setWindowTitle(QStringLiteral("恢复加密备份"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 340);

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::cardSurface(); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(20);

    auto* lead = new ParagraphLabel(QStringLiteral("恢复会替换当前项目；当前密码库将先自动留存加密副本。"));
    lead->setTextFont(Typography::callout());
    lead->setColorSource([] { return Palette::primaryLabel(); });
    column->addWidget(lead);
    auto* hint =
        new ParagraphLabel(QStringLiteral("输入这份备份创建时的主密码。恢复后继续使用当前本机密码库的主密码。"));
    hint->setTextFont(Typography::caption());
    hint->setColorSource([] { return Palette::secondaryLabel(); });
    column->addWidget(hint);

    m_password = new SecretTextField(QStringLiteral("备份的主密码"), QStringLiteral("backupPassword"));
    column->addWidget(m_password);

    m_error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    m_error->setObjectName(QStringLiteral("restoreError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    m_progress = new ProgressSpinner(18);
    m_progress->setObjectName(QStringLiteral("restoreProgress"));
    column->addWidget(m_progress);
    column->addStretch(1);

    m_confirm = new QPushButton(QStringLiteral("验证并恢复"));
    m_confirm->setObjectName(QStringLiteral("confirmRestore"));
    m_confirm->setAutoDefault(false);
    EditorPrimaryButtonStyle::apply(m_confirm);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_confirm);
    column->addLayout(row);

    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(QStringLiteral("恢复加密备份"));
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelRestore"));
    m_cancel->setAutoDefault(false);
    navigation->setCancellationAction(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    // Return in the field runs nothing: only the button restores.
    connect(m_password, &QLineEdit::textChanged, this, &BackupRestoreSheet::refresh);
    connect(m_confirm, &QPushButton::clicked, this, &BackupRestoreSheet::confirmRequested);
    connect(m_cancel, &QPushButton::clicked, this, &BackupRestoreSheet::cancelRequested);
    connect(this, &QDialog::rejected, this, &BackupRestoreSheet::cancelRequested);
    connect(&m_model, &AppModel::busyChanged, this, &BackupRestoreSheet::refresh);
    refresh();
}

QString BackupRestoreSheet::password() const
{
    return m_password->text();
}

void BackupRestoreSheet::clearPassword()
{
    m_password->clear();
}

void BackupRestoreSheet::setError(const std::optional<QString>& message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

std::optional<QString> BackupRestoreSheet::error() const
{
    if (m_error->isHidden()) return std::nullopt;
    return m_error->text();
}

void BackupRestoreSheet::refresh()
{
    const bool busy = m_model.busy();
    m_progress->setVisible(busy);
    m_confirm->setEnabled(!busy && !m_password->text().isEmpty());
}
