/*
 * Explains how to export from one password manager and leads on to picking the file. The
 * constructor builds the parts that are the same for each source, then calls setSource, which
 * fills in the rest and can be called again to reuse the sheet. The choose button only emits
 * chooseRequested and leaves the sheet open, while cancelling rejects the dialog.
 */
#include "settings/MigrationSheet.h"

#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/Typography.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "settings/SettingsSymbols.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MigrationSheet::MigrationSheet(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("migrationSheet"));
    setWindowTitle(QStringLiteral("迁移到Orvessa"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 360);

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::cardSurface(); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* icon = new QLabel;
    // The pixmap takes the accent colour once, at construction; setSource doesn't redraw it.
    icon->setPixmap(
        SettingsSymbols::icon(QStringLiteral("square.and.arrow.down"), Palette::accent(), 22).pixmap(22, 22));
    heading->addWidget(icon);
    m_title = new ToneLabel(QString(), Typography::system(20, QFont::DemiBold), [] { return Palette::primaryLabel(); });
    m_title->setObjectName(QStringLiteral("migrationTitle"));
    heading->addWidget(m_title, 1);
    column->addLayout(heading);

    m_instructions = new ParagraphLabel;
    m_instructions->setObjectName(QStringLiteral("migrationInstructions"));
    m_instructions->setTextFont(Typography::system(13));
    m_instructions->setColorSource([] { return Palette::primaryLabel(); });
    column->addWidget(m_instructions);

    auto* privacy = new ParagraphLabel(QStringLiteral(
        "文件只在本机读取。导入前可预览数量，取消不会写入密码库。请勿将明文导出文件作为意见反馈附件发送。"));
    privacy->setTextFont(Typography::callout());
    privacy->setColorSource([] { return Palette::secondaryLabel(); });
    column->addWidget(privacy);

    m_link = new QLabel;
    m_link->setObjectName(QStringLiteral("migrationHelp"));
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link's href is only a placeholder, so QLabel must not open it itself; the click arrives
    // through linkActivated instead.
    m_link->setOpenExternalLinks(false);
    m_link->setFont(Typography::system(13));
    // m_source is read at the moment of the click, so this one connection stays right after later
    // calls of setSource.
    connect(m_link, &QLabel::linkActivated, this,
            [this] { QDesktopServices::openUrl(MigrationSources::helpURL(m_source)); });
    column->addWidget(m_link);
    column->addStretch(1);

    m_choose = new QPushButton;
    m_choose->setObjectName(QStringLiteral("chooseMigrationFile"));
    // Keeps Enter from pressing the button as the dialog's automatic default.
    m_choose->setAutoDefault(false);
    EditorPrimaryButtonStyle::apply(m_choose);
    column->addWidget(m_choose, 0, Qt::AlignLeft);

    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(QStringLiteral("迁移到Orvessa"));
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelMigration"));
    m_cancel->setAutoDefault(false);
    navigation->setCancellationAction(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_choose, &QPushButton::clicked, this, &MigrationSheet::chooseRequested);
    // Has to come last: setSource writes to the title, the instructions, the link and the choose
    // button, which must exist by then.
    setSource(MigrationSource::bitwarden);
}

void MigrationSheet::setSource(MigrationSource source)
{
    m_source = source;
    m_title->setText(MigrationSources::title(source));
    m_instructions->setText(MigrationSources::instructions(source));
    m_choose->setText(QStringLiteral("选择 ") + MigrationSources::formatName(source) + QStringLiteral(" 文件"));
    // name() gives the colour as #rrggbb, which becomes fixed in the link's HTML. A changed accent
    // therefore reaches the link only with the next setSource.
    const QString accent = Palette::accent().name();
    m_link->setText(QStringLiteral("<a href=\"help\" style=\"color: %1; text-decoration: none;\">查看官方导出说明</a>")
                        .arg(accent));
    // The tooltip shows the real address, since the link text carries just the placeholder.
    m_link->setToolTip(MigrationSources::helpURL(source).toString());
}

QString MigrationSheet::titleText() const
{
    return m_title->text();
}

QString MigrationSheet::instructionsText() const
{
    return m_instructions->text();
}
