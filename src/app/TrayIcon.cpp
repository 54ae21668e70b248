/*
 * Paints the tray artwork from vector paths and packs it into icons at one, two and three device
 * pixels per unit. draw() does the painting for both kinds of icon; image() gives it a transparent
 * canvas, and icon() and badgeIcon() keep their results for later calls. Both build pixmaps, so
 * they belong on the GUI thread.
 */
#include "app/TrayIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace TrayIcon {

bool draw(QPainter* painter, const QColor& color)
{
    if (!painter || !painter->isActive()) return false;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The paths use a grid 624 units wide that starts at (200, 280). Scaling comes first, so the
    // translation is in grid units: x = 512 lands at (512 - 200) * 20 / 624 = 10, the middle of
    // the area.
    painter->scale(20.0 / 624.0, 20.0 / 624.0);
    painter->translate(-200, -280);

    QPainterPath path;
    // Odd-even filling leaves the second subpath empty because it lies inside the first.
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(230, 575);
    path.cubicTo(259, 544, 301, 533, 324, 498);
    path.lineTo(423, 361);
    path.cubicTo(458, 313, 516, 307, 553, 351);
    path.lineTo(645, 452);
    path.cubicTo(672, 482, 694, 495, 721, 499);
    path.cubicTo(757, 504, 780, 525, 796, 557);
    path.cubicTo(816, 594, 800, 630, 755, 630);
    path.lineTo(260, 630);
    path.cubicTo(223, 630, 208, 600, 230, 575);
    path.closeSubpath();
    path.moveTo(512, 421);
    path.cubicTo(570, 421, 592, 498, 542, 527);
    path.lineTo(554, 566);
    path.quadTo(559, 582, 542, 582);
    path.lineTo(482, 582);
    path.quadTo(465, 582, 470, 566);
    path.lineTo(482, 527);
    path.cubicTo(432, 498, 454, 421, 512, 421);
    path.closeSubpath();
    painter->fillPath(path, color);

    QPainterPath curve;
    curve.moveTo(273, 701);
    curve.cubicTo(350, 739, 418, 744, 503, 717);
    curve.cubicTo(607, 683, 674, 668, 751, 701);
    painter->setPen(QPen(color, 46, Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(curve);
    painter->restore();
    return true;
}

QImage image(const QColor& color, qreal devicePixelRatio)
{
    QImage img(QSize(width, height) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens, so that draw() works in logical units: at ratio 2 the
    // 20 × 16 area covers 40 × 32 pixels.
    img.setDevicePixelRatio(devicePixelRatio);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    draw(&painter, color);
    painter.end();
    return img;
}

QIcon icon(const QColor& color)
{
    // Keyed by the 8-bit RGBA value, so alpha counts as part of the colour.
    static QHash<QRgb, QIcon> cache;
    auto it = cache.find(color.rgba());
    if (it != cache.end()) return *it;
    QIcon result;
    for (qreal dpr : {1.0, 2.0, 3.0}) result.addPixmap(QPixmap::fromImage(image(color, dpr)));
    result.setIsMask(true);
    cache.insert(color.rgba(), result);
    return result;
}

QIcon badgeIcon()
{
    static const QIcon result = [] {
        QIcon icon;
        for (qreal dpr : {1.0, 2.0, 3.0}) {
            QImage img(QSize(22, 22) * dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            QPainter painter(&img);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath square;
            square.addRoundedRect(QRectF(0, 0, 22, 22), 6, 6);
            painter.fillPath(square, QColor::fromRgbF(0.40f, 0.33f, 0.76f));
            painter.translate(1, 2);
            draw(&painter, Qt::white);
            painter.end();
            icon.addPixmap(QPixmap::fromImage(img));
        }
        return icon;
    }();
    return result;
}

} // namespace TrayIcon
