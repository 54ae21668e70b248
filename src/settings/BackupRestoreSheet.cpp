/*
 * Lays out the sheet that asks for a backup's master password before a restore. The constructor
 * makes the texts, password field, error line, spinner and two buttons, then passes the five
 * working parts to the BackupPasswordSheet base through setParts. No signal is connected here, so
 * a change to what the buttons do doesn't belong in this layout code.
 */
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
    : BackupPasswordSheet(model, parent)
{
    setObjectName(QStringLiteral("settingsRestoreSheet"));
    setWindowTitle(QStringLiteral("恢复加密备份"));
    // Window-modal blocks input to the parent window and its ancestors, while unrelated windows of
    // the application stay usable.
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

    auto* password = new SecretTextField(QStringLiteral("备份的主密码"), QStringLiteral("backupPassword"));
    column->addWidget(password);

    auto* error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    error->setObjectName(QStringLiteral("restoreError"));
    error->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the column shows no gap until the error is
    // shown.
    error->hide();
    column->addWidget(error);
    auto* progress = new ProgressSpinner(18);
    progress->setObjectName(QStringLiteral("restoreProgress"));
    column->addWidget(progress);
    // Keeps the fields at the top and pushes the confirm row to the bottom as the error line comes
    // and goes.
    column->addStretch(1);

    auto* confirm = new QPushButton(QStringLiteral("验证并恢复"));
    confirm->setObjectName(QStringLiteral("confirmRestore"));
    // Qt turns autoDefault on for push buttons inside a dialog, where Enter could then press them;
    // it is off here and on the cancel button.
    confirm->setAutoDefault(false);
    EditorPrimaryButtonStyle::apply(confirm);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(confirm);
    column->addLayout(row);

    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(QStringLiteral("恢复加密备份"));
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cancelRestore"));
    cancel->setAutoDefault(false);
    navigation->setCancellationAction(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    // Comes last because all five widgets must exist by now. The order matters: error and progress
    // sit between the field and the buttons, and confirm goes before cancel, two QPushButtons the
    // compiler could not tell apart if swapped.
    setParts(password, error, progress, confirm, cancel);
}
