#include "app/RestoreBackupSheet.h"

#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/ProgressSpinner.h"
#include "app/SecretTextField.h"
#include "app/Typography.h"
#include "session/AppModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
void setColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}
} // namespace

RestoreBackupSheet::RestoreBackupSheet(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("restoreSheet"));
    setWindowTitle(QStringLiteral("恢复密码库"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(490, 350);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 26, 26, 22);
    layout->setSpacing(20);
    m_heading = new QLabel(QStringLiteral("从独立备份恢复本机密码库"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(Typography::headline());
    layout->addWidget(m_heading);
    m_explanation = new ParagraphLabel(QStringLiteral(
        "请输入备份创建时的主密码。验证通过后替换本机库，替换前会保留原文件的副本。此后使用备份的主密码解锁。"));
    m_explanation->setTextFont(Typography::callout());
    m_explanation->setLineSpacing(2);
    m_explanation->setColorSource([] { return Palette::secondaryLabel(); });
    layout->addWidget(m_explanation);

    m_password = new SecretTextField(QStringLiteral("备份的主密码"), QStringLiteral("recoveryPassword"));
    layout->addWidget(m_password);

    auto* status = new QVBoxLayout;
    status->setSpacing(8);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("recoveryError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(Typography::caption());
    m_error->hide();
    status->addWidget(m_error);
    m_progress = new ProgressSpinner(18);
    m_progress->setObjectName(QStringLiteral("recoveryProgress"));
    status->addWidget(m_progress);
    layout->addLayout(status);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("recoveryCancel"));
    m_confirm = new QPushButton(QStringLiteral("验证并恢复"));
    m_confirm->setObjectName(QStringLiteral("recoveryConfirm"));
    for (QPushButton* b : {m_cancel, m_confirm}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumHeight(30);
        b->setMinimumWidth(96);
    }
    m_confirm->setProperty("prominent", true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    // Return in the field does nothing: only the button starts a restore.
    connect(m_password, &QLineEdit::textChanged, this, &RestoreBackupSheet::refresh);
    connect(m_confirm, &QPushButton::clicked, this, &RestoreBackupSheet::confirmRequested);
    connect(m_cancel, &QPushButton::clicked, this, &RestoreBackupSheet::cancelRequested);
    connect(this, &QDialog::rejected, this, &RestoreBackupSheet::cancelRequested);
    connect(&m_model, &AppModel::busyChanged, this, &RestoreBackupSheet::refresh);
    changeEvent(nullptr);
    refresh();
}

QString RestoreBackupSheet::password() const { return m_password->text(); }

void RestoreBackupSheet::clearPassword() { m_password->clear(); }

void RestoreBackupSheet::setError(const std::optional<QString>& message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

std::optional<QString> RestoreBackupSheet::error() const
{
    if (m_error->isHidden()) return std::nullopt;
    return m_error->text();
}

void RestoreBackupSheet::refresh()
{
    const bool busy = m_model.busy();
    m_progress->setVisible(busy);
    m_confirm->setEnabled(!busy && !m_password->text().isEmpty());
}

void RestoreBackupSheet::changeEvent(QEvent* event)
{
    if (event) QDialog::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        setColor(m_error, Palette::systemRed());
        setColor(m_heading, Palette::primaryLabel());
        const QString accent = Palette::accent().name();
        const QString text = Appearance::instance().isDark() ? QStringLiteral("#17181E") : QStringLiteral("#FFFFFF");
        const QString style = QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 5px 14px; }"
            "QPushButton:pressed { background: %3; }"
            "QPushButton:disabled { background: %4; color: %5; }");
        QColor faded = Palette::accent();
        faded.setAlphaF(0.45f);
        m_confirm->setStyleSheet(style.arg(accent, text, Palette::accent().darker(115).name(),
                                           faded.name(QColor::HexArgb), text));
    }
}
