/*
 * Builds the quick-access settings and keeps them in step with the controller, which holds the
 * values. User input goes to the controller; its change signals then run refresh(), which reads
 * everything back into the controls, so a rejected change does not stay on screen. The caption has
 * its own refreshCaption(), because it also depends on the tray icon and on whether the shortcut
 * is active. Colours are set per widget and renewed when the appearance changes.
 */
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
// Plain text keeps Qt from reading markup into messages and key names that come from elsewhere at
// run time.
QLabel* makeLabel(const QString& text, const QFont& font, const QString& name)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setObjectName(name);
    return label;
}

// Labels and the check box draw their text with WindowText, push buttons with ButtonText; setting
// both lets one helper serve them all.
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
    // clicked fires for the user's action only. With toggled, the setChecked() in refresh() would
    // come back here and write to the controller.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool checked) {
        // Shown off while the desktop cannot register it although the user wants it: turning it on tries again.
        if (checked && m_controller.enabled())
            m_controller.registerHotKey();
        else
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
    // The recorder does not know the controller; this handler passes its wish to pause or resume
    // the global shortcut on.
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
        // The enum value travels as item data, so refresh() finds the entry by value and the order
        // or wording of the list may change.
        m_returnAction->addItem(QuickAccessReturnActions::rawValue(action), int(action));
    }
    // activated is sent for a choice by the user, not for setCurrentIndex(), so refresh() does not
    // write the setting back.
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
    m_desktopBinding = makeLabel(QString(), Typography::caption(), QStringLiteral("quickShortcutDesktopBinding"));
    m_desktopBinding->setWordWrap(true);
    m_desktopBinding->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The three messages share one grid row in a layout of their own, so hidden ones take no space
    // and leave no empty grid rows.
    auto* errorRows = new QVBoxLayout;
    errorRows->setSpacing(4);
    errorRows->addWidget(m_error);
    errorRows->addWidget(m_noGlobalShortcuts);
    errorRows->addWidget(m_desktopBinding);
    grid->addLayout(errorRows, 3, 0, 1, 2);
    m_caption = makeLabel(QString(), Typography::caption(), QStringLiteral("quickAccessCaption"));
    m_caption->setWordWrap(true);
    grid->addWidget(m_caption, 4, 0, 1, 2);
    // shortcutActiveChanged and the tray signal concern the caption alone. A changed shortcut or
    // desktop trigger runs both this slot and refresh(), since the controls and the caption both
    // show it.
    for (auto signal : {&QuickAccessController::shortcutChanged, &QuickAccessController::shortcutActiveChanged,
                        &QuickAccessController::desktopTriggerChanged})
        connect(&m_controller, signal, this, &QuickAccessSettings::refreshCaption);
    connect(&TrayStatus::instance(), &TrayStatus::shownChanged, this, &QuickAccessSettings::refreshCaption);
    refreshCaption();

    for (auto signal :
         {&QuickAccessController::enabledChanged, &QuickAccessController::shortcutChanged,
          &QuickAccessController::returnActionChanged, &QuickAccessController::registrationErrorChanged,
          &QuickAccessController::globalShortcutsUnavailableChanged, &QuickAccessController::desktopTriggerChanged}) {
        connect(&m_controller, signal, this, &QuickAccessSettings::refresh);
    }
    connect(&Appearance::instance(), &Appearance::changed, this, &QuickAccessSettings::applyColors);
    // The signals report only later changes, so the first colours and values are set by hand once
    // all widgets exist.
    applyColors();
    refresh();
}

QString QuickAccessSettings::noGlobalShortcutsText()
{
    return QuickAccessShortcutError::messageFor(QuickAccessShortcutError::noGlobalShortcutsCase);
}

QString QuickAccessSettings::unassignedText()
{
    return QStringLiteral(
        "桌面尚未给快速取用分配按键：请在“系统设置 → 快捷键”中找到 Orvessa 的“快速取用”，为它设置按键。");
}

QString QuickAccessSettings::assignedText(const QString& trigger)
{
    return QStringLiteral("桌面已为快速取用分配按键：%1。可在“系统设置 → 快捷键”中更改。").arg(trigger);
}

QString QuickAccessSettings::unassignedRecorderText()
{
    return QStringLiteral("未分配");
}

// Only the message is set; the shortcut in force stays as it is.
void QuickAccessSettings::reportInvalidShortcut()
{
    m_controller.setRegistrationError(QuickAccessShortcutError::messageFor(QuickAccessShortcutError::invalid));
}

// Takes the same way through the controller as a recorded combination.
void QuickAccessSettings::restoreDefaultShortcut()
{
    m_controller.updateShortcut(QuickAccessShortcut::defaultShortcut());
}

// Reads the whole state again on each call instead of tracking what changed, so any signal may
// call it, in any order and more than once.
void QuickAccessSettings::refresh()
{
    const std::optional<QString>& error = m_controller.registrationError();
    // Where another combination cannot help, the message says what works instead and the controls do not
    // pretend that a combination is in force.
    const bool desktopCannot = error.has_value() && m_controller.globalShortcutsUnavailable();
    // The box can be off while enabled() is true; the clicked handler in the constructor relies on
    // this to tell a retry from a first enabling.
    m_enabled->setChecked(m_controller.enabled() && !desktopCannot);
    m_recorder->configure(
        m_controller.shortcut(), [this](const QuickAccessShortcut& shortcut) { m_controller.updateShortcut(shortcut); },
        [this] { reportInvalidShortcut(); });
    // Three cases: no value means the recorder shows its own combination, an empty text means the
    // desktop has assigned no key yet, and any other text is the key the desktop reports.
    const std::optional<QString>& trigger = m_controller.desktopTrigger();
    if (trigger && !desktopCannot)
        m_recorder->setShownText(trigger->isEmpty() ? unassignedRecorderText() : *trigger);
    else
        m_recorder->setShownText(std::nullopt);
    m_recorder->setEnabled(!desktopCannot);
    m_returnAction->setCurrentIndex(m_returnAction->findData(int(m_controller.returnAction())));
    m_error->setText(error.value_or(QString()));
    // With an error exactly one of the two labels shows: this one when another combination may
    // help, the next one when the desktop cannot register any.
    m_error->setVisible(error.has_value() && !desktopCannot);
    // desktopCannot implies that an error is present, so it can be read here without a further
    // check.
    m_noGlobalShortcuts->setText(desktopCannot ? *error : noGlobalShortcutsText());
    m_noGlobalShortcuts->setVisible(desktopCannot);
    // The binding hint gives way to any error and is hidden while the feature is off.
    const bool showBinding = trigger.has_value() && m_controller.enabled() && !error.has_value();
    // Without a trigger the text set here does not matter, because the label is then hidden.
    m_desktopBinding->setText(!trigger || trigger->isEmpty() ? unassignedText() : assignedText(*trigger));
    m_desktopBinding->setVisible(showBinding);
}

// Joins the ways to open the panel into one phrase. With the tray and the shortcut Ctrl+K, the
// first two are joined by "、" and the command follows after "或"; with neither, the command stands
// alone. It depends on its arguments only, not on the widget.
QString QuickAccessSettings::captionText(bool trayShown, const std::optional<QString>& shortcut)
{
    QStringList ways;
    if (trayShown) ways << QStringLiteral("系统托盘菜单");
    if (shortcut) ways << QStringLiteral("快捷键 %1").arg(*shortcut);
    ways << QStringLiteral("命令 orvessa --quick-access（可在桌面设置中设为自定义快捷键）");
    // The command is added in every case, so there is always a last entry to take.
    const QString last = ways.takeLast();
    const QString how = ways.isEmpty() ? last : ways.join(QStringLiteral("、")) + QStringLiteral("或") + last;
    const QString afterClosing =
        trayShown ? QStringLiteral("关闭主窗口后仍可使用") : QStringLiteral("关闭主窗口会锁定密码库，快取仍可使用");
    // Both texts go in with one arg() call, so a percent sign inside a shortcut name is not taken
    // for a placeholder.
    return QStringLiteral("Orvessa运行时可通过%1打开快取。%2；退出Orvessa后停止。最近取用和搜索仅保留在解锁会话中。")
        .arg(how, afterClosing);
}

void QuickAccessSettings::refreshCaption()
{
    std::optional<QString> shortcut;
    // An inactive shortcut is left out of the caption, which then names only ways that work now.
    if (m_controller.shortcutActive()) {
        const std::optional<QString>& trigger = m_controller.desktopTrigger();
        // The key reported by the desktop comes before the app's own combination, as it may
        // differ; an empty report falls back to the latter.
        shortcut = trigger && !trigger->isEmpty() ? *trigger : m_controller.shortcut().displayText();
    }
    m_caption->setText(captionText(TrayStatus::instance().shown(), shortcut));
}

// The palettes hold copies of the colours, so this must run again after each appearance change. A
// new label stays in its default colour until it is added here or to m_rowLabels.
void QuickAccessSettings::applyColors()
{
    for (QLabel* label : std::as_const(m_rowLabels))
        setTextColor(label, Palette::primaryLabel());
    setTextColor(m_enabled, Palette::primaryLabel());
    setTextColor(m_error, Palette::systemRed());
    setTextColor(m_noGlobalShortcuts, Palette::primaryLabel());
    setTextColor(m_desktopBinding, Palette::primaryLabel());
    setTextColor(m_caption, Palette::secondaryLabel());
    setTextColor(m_restore, Palette::accent());
    update();
}
