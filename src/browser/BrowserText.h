#pragma once

#include "app/ActionText.h"

#include <QKeySequence>
#include <QString>

// Texts of the vault browser that are built from user data or shortcuts.
namespace BrowserText {

// The same as ActionText::literal, under the name browser code has used.
inline QString actionText(const QString& text)
{
    return ActionText::literal(text);
}

// A help text naming the menu command's shortcut in the platform's own notation ("新建项目 Ctrl+N").
inline QString withShortcut(const QString& title, const QKeySequence& shortcut)
{
    return title + QLatin1Char(' ') + shortcut.toString(QKeySequence::NativeText);
}

// A tool tip that shows user text as it is: Qt would take text that looks like markup for rich text.
inline QString toolTip(const QString& text)
{
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace BrowserText
