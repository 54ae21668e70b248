#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Icons of the settings window: the shared symbols, plus the few only this window uses ("square.and.arrow.up",
// "square.and.arrow.down", "hand.raised", "bubble.left.and.text.bubble.right").
namespace SettingsSymbols {
QIcon icon(const QString& name, const QColor& color, int size = 16);
}
