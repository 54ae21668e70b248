/*
 * Maps each failure case to the fixed sentence the settings show; where no other combination can
 * help, the sentence names a command to bind in the system's keyboard settings.
 */
#include "quickaccess/QuickAccessShortcutError.h"

QString QuickAccessShortcutError::messageFor(Case c)
{
    switch (c) {
    case unavailable: return QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
    case invalid: return QStringLiteral("请使用包含 Ctrl 或 Super 的组合键，例如 Ctrl+Alt+空格。");
    case noGlobalShortcutsCase:
        return QStringLiteral("此桌面不提供全局快捷键，换组合键也无法生效：请在系统的键盘设置中，把命令 "
                              "orvessa --quick-access 绑定到一组按键。");
    case desktopRefused:
        return QStringLiteral("桌面没有为 Orvessa 注册全局快捷键，换组合键也无法生效：请在系统的键盘设置中，把命令 "
                              "orvessa --quick-access 绑定到一组按键。");
    }
    return {};
}
