/*
 * Builds the sheet that asks for a backup's master password and keeps its colours in step with the
 * appearance. The constructor lays out the widgets and hands the password field, error label,
 * spinner and buttons to the base class through setParts(). Colouring sits in changeEvent(), which
 * the constructor calls once by hand and Qt calls again on each palette change.
 */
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
    : BackupPasswordSheet(model, parent)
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

    auto* password = new SecretTextField(QStringLiteral("备份的主密码"), QStringLiteral("recoveryPassword"));
    layout->addWidget(password);

    auto* status = new QVBoxLayout;
    status->setSpacing(8);
    auto* error = new QLabel;
    error->setObjectName(QStringLiteral("recoveryError"));
    // Plain text shows any markup in a message literally. The sheet's fixed width leaves 490 - 26
    // - 26 = 438 pixels for wrapping.
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setFont(Typography::caption());
    error->hide();
    status->addWidget(error);
    auto* progress = new ProgressSpinner(18);
    progress->setObjectName(QStringLiteral("recoveryProgress"));
    status->addWidget(progress);
    layout->addLayout(status);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("recoveryCancel"));
    auto* confirm = new QPushButton(QStringLiteral("验证并恢复"));
    confirm->setObjectName(QStringLiteral("recoveryConfirm"));
    for (QPushButton* b : {cancel, confirm}) {
        // Inside a dialog, an auto-default button would be pressed by Return; both buttons opt out
        // of that.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumHeight(30);
        b->setMinimumWidth(96);
    }
    confirm->setProperty("prominent", true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // Must come before the changeEvent() call below, which already uses errorLabel() and
    // confirmButton().
    setParts(password, error, progress, confirm, cancel);
    changeEvent(nullptr);
}

void RestoreBackupSheet::changeEvent(QEvent* event)
{
    // A null event is the constructor's request to apply the colours; there is nothing to pass to
    // the base then.
    if (event) QDialog::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        setColor(errorLabel(), Palette::systemRed());
        setColor(m_heading, Palette::primaryLabel());
        const QString accent = Palette::accent().name();
        const QString text = Appearance::instance().isDark() ? QStringLiteral("#17181E") : QStringLiteral("#FFFFFF");
        // A style sheet holds fixed colour values and does not follow the palette, so it is
        // rebuilt here each time. Placeholders: %1 accent, %2 text, %3 pressed, %4 disabled
        // background, %5 disabled text.
        const QString style = QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 5px 14px; }"
            "QPushButton:pressed { background: %3; }"
            "QPushButton:disabled { background: %4; color: %5; }");
        // name() alone would drop the alpha, hence HexArgb below: 0.45 becomes 73 in hex, so an
        // accent of #336699 is written #73336699.
        QColor faded = Palette::accent();
        faded.setAlphaF(0.45f);
        confirmButton()->setStyleSheet(
            style.arg(accent, text, Palette::accent().darker(115).name(), faded.name(QColor::HexArgb), text));
    }
}
