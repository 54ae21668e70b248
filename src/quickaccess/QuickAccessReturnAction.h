#pragma once

#include <QList>
#include <QString>

// What Return does in the quick-access panel. The raw value is the stored setting and the text shown for it.
enum class QuickAccessReturnAction { copyPassword, openItem };

namespace QuickAccessReturnActions {
inline QString rawValue(QuickAccessReturnAction action)
{
    return action == QuickAccessReturnAction::openItem ? QStringLiteral("打开详情") : QStringLiteral("复制密码");
}
// Every text other than "打开详情" reads as copyPassword.
inline QuickAccessReturnAction fromRawValue(const QString& raw)
{
    return raw == QStringLiteral("打开详情") ? QuickAccessReturnAction::openItem
                                             : QuickAccessReturnAction::copyPassword;
}
inline QList<QuickAccessReturnAction> allCases()
{
    return {QuickAccessReturnAction::copyPassword, QuickAccessReturnAction::openItem};
}
} // namespace QuickAccessReturnActions
