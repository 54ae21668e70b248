#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

class QPainter;

// The icon of the tray menu: a vault outline with a keyhole cut out and a curve beneath, drawn in code.
namespace TrayIcon {
constexpr int width = 20;
constexpr int height = 16;
// Draws the artwork into a 20 × 16 area at the painter's origin; false when there is nothing to draw on.
bool draw(QPainter* painter, const QColor& color);
QImage image(const QColor& color, qreal devicePixelRatio = 1.0);
// Cached for the life of the process; a mask icon that the tray may tint.
QIcon icon(const QColor& color);
// The artwork in white on a square of the brand's purple: readable on any panel colour.
QIcon badgeIcon();
} // namespace TrayIcon
