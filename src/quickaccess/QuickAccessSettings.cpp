#include "quickaccess/QuickAccessSettings.h"

#include "app/Palette.h"
#include "app/TrayStatus.h"
#include "app/Typography.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessShortcutError.h"
#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* makeLabel(const QString& text, const QFont& font, const QString& name)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setObjectName(name);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}
} // namespace

QuickAccessSettings::QuickAccessSettings(QuickAccessController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("quickAccessSettings"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);

    m_enabled = new QCheckBox(QStringLiteral("启用全局快捷键"));
    m_enabled->setObjectName(QStringLiteral("quickAccessEnabled"));
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool checked) {
        m_controller.setEnabled(checked);
        refresh(); // a refused enabling springs back
    });
    grid->addWidget(m_enabled, 0, 0, 1, 2);

    auto* shortcutLabel =
        makeLabel(QStringLiteral("唤起快捷键"), Typography::callout(), QStringLiteral("quickShortcutLabel"));
    m_rowLabels.append(shortcutLabel);
    grid->addWidget(shortcutLabel, 1, 0);
    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->setSpacing(12);
    m_recorder = new QuickAccessShortcutRecorder;
    m_recorder->setFixedSize(185, 25);
    m_recorder->setSuspendHandler([this](bool suspended) { m_controller.suspendHotKey(suspended); });
    m_restore = new QPushButton(QStringLiteral("恢复默认"));
    m_restore->setObjectName(QStringLiteral("quickShortcutRestoreDefault"));
    m_restore->setFlat(true);
    m_restore->setCursor(Qt::PointingHandCursor);
    connect(m_restore, &QPushButton::clicked, this, &QuickAccessSettings::restoreDefaultShortcut);
    shortcutRow->addWidget(m_recorder, 0, Qt::AlignVCenter);
    shortcutRow->addWidget(m_restore, 0, Qt::AlignVCenter);
    shortcutRow->addStretch(1);
    grid->addLayout(shortcutRow, 1, 1);

    auto* returnLabel =
        makeLabel(QStringLiteral("回车操作"), Typography::callout(), QStringLiteral("quickReturnLabel"));
    m_rowLabels.append(returnLabel);
    grid->addWidget(returnLabel, 2, 0);
    m_returnAction = new QComboBox;
    m_returnAction->setObjectName(QStringLiteral("quickReturnAction"));
    for (QuickAccessReturnAction action : QuickAccessReturnActions::allCases()) {
        m_returnAction->addItem(QuickAccessReturnActions::rawValue(action), int(action));
    }
    connect(m_returnAction, &QComboBox::activated, this, [this](int index) {
        m_controller.setReturnAction(QuickAccessReturnAction(m_returnAction->itemData(index).toInt()));
    });
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(m_returnAction);
    pickerRow->addStretch(1);
    grid->addLayout(pickerRow, 2, 1);

    m_error = makeLabel(QString(), Typography::caption(), QStringLiteral("quickShortcutError"));
    m_error->setWordWrap(true);
    m_noGlobalShortcuts =
        makeLabel(noGlobalShortcutsText(), Typography::caption(), QStringLiteral("quickShortcutNoGlobal"));
    m_noGlobalShortcuts->setWordWrap(true);
    // The command can be copied into the desktop's settings.
    m_noGlobalShortcuts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* errorRows = new QVBoxLayout;
    errorRows->setSpacing(4);
    errorRows->addWidget(m_error);
    errorRows->addWidget(m_noGlobalShortcuts);
    grid->addLayout(errorRows, 3, 0, 1, 2);
    m_caption = makeLabel(QString(), Typography::caption(), QStringLiteral("quickAccessCaption"));
    m_caption->setWordWrap(true);
    grid->addWidget(m_caption, 4, 0, 1, 2);
    for (auto signal : {&QuickAccessController::shortcutChanged, &QuickAccessController::shortcutActiveChanged})
        connect(&m_controller, signal, this, &QuickAccessSettings::refreshCaption);
    connect(&TrayStatus::instance(), &TrayStatus::shownChanged, this, &QuickAccessSettings::refreshCaption);
    refreshCaption();

    for (auto signal :
         {&QuickAccessController::enabledChanged, &QuickAccessController::shortcutChanged,
          &QuickAccessController::returnActionChanged, &QuickAccessController::registrationErrorChanged,
          &QuickAccessController::globalShortcutsUnavailableChanged}) {
        connect(&m_controller, signal, this, &QuickAccessSettings::refresh);
    }
    connect(&Appearance::instance(), &Appearance::changed, this, &QuickAccessSettings::applyColors);
    applyColors();
    refresh();
}

QString QuickAccessSettings::noGlobalShortcutsText()
{
    return QStringLiteral("此桌面不提供全局快捷键，换组合键也无法生效：请在系统的键盘设置中，把命令 "
                          "orvessa --quick-access 绑定到一组按键。");
}

void QuickAccessSettings::reportInvalidShortcut()
{
    m_controller.setRegistrationError(QuickAccessShortcutError::messageFor(QuickAccessShortcutError::invalid));
}

void QuickAccessSettings::restoreDefaultShortcut()
{
    m_controller.updateShortcut(QuickAccessShortcut::defaultShortcut());
}

void QuickAccessSettings::refresh()
{
    m_enabled->setChecked(m_controller.enabled());
    m_recorder->configure(
        m_controller.shortcut(), [this](const QuickAccessShortcut& shortcut) { m_controller.updateShortcut(shortcut); },
        [this] { reportInvalidShortcut(); });
    m_returnAction->setCurrentIndex(m_returnAction->findData(int(m_controller.returnAction())));
    const std::optional<QString>& error = m_controller.registrationError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_noGlobalShortcuts->setVisible(error.has_value() && m_controller.globalShortcutsUnavailable());
}

QString QuickAccessSettings::captionText(bool trayShown, const std::optional<QString>& shortcut)
{
    QStringList ways;
    if (trayShown) ways << QStringLiteral("系统托盘菜单");
    if (shortcut) ways << QStringLiteral("快捷键 %1").arg(*shortcut);
    ways << QStringLiteral("命令 orvessa --quick-access（可在桌面设置中设为自定义快捷键）");
    const QString last = ways.takeLast();
    const QString how = ways.isEmpty() ? last : ways.join(QStringLiteral("、")) + QStringLiteral("或") + last;
    const QString afterClosing =
        trayShown ? QStringLiteral("关闭主窗口后仍可使用") : QStringLiteral("关闭主窗口会锁定密码库，快取仍可使用");
    return QStringLiteral("Orvessa运行时可通过%1打开快取。%2；退出Orvessa后停止。最近取用和搜索仅保留在解锁会话中。")
        .arg(how, afterClosing);
}

void QuickAccessSettings::refreshCaption()
{
    const std::optional<QString> shortcut =
        m_controller.shortcutActive() ? std::optional<QString>(m_controller.shortcut().displayText()) : std::nullopt;
    m_caption->setText(captionText(TrayStatus::instance().shown(), shortcut));
}

void QuickAccessSettings::applyColors()
{
    for (QLabel* label : std::as_const(m_rowLabels))
        setTextColor(label, Palette::primaryLabel());
    setTextColor(m_enabled, Palette::primaryLabel());
    setTextColor(m_error, Palette::systemRed());
    setTextColor(m_noGlobalShortcuts, Palette::primaryLabel());
    setTextColor(m_caption, Palette::secondaryLabel());
    setTextColor(m_restore, Palette::accent());
    update();
}
