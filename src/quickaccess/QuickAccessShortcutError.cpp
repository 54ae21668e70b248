#include "quickaccess/QuickAccessShortcutError.h"

QString QuickAccessShortcutError::messageFor(Case c)
{
    switch (c) {
    case unavailable: return QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
    case invalid: return QStringLiteral("请使用包含 Ctrl 或 Super 的组合键，例如 Ctrl+Alt+空格。");
    }
    return {};
}
