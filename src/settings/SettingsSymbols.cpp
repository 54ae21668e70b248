/*
 * Supplies the icons of the settings window by name, size and colour. A name the shared Symbols
 * set knows is drawn there; otherwise icon prepares a transparent pixmap and a scaled painter and
 * lets paintOwn draw one of four line figures. A name neither side knows yields a fully
 * transparent icon of the usual size, not a null one.
 */
#include "settings/SettingsSymbols.h"

#include "app/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws on a 24 × 24 grid scaled to the pixmap.
bool paintOwn(QPainter& p, const QString& name, const QColor& color)
{
    // The pen width is in grid units and scales with the figure: at size 16 it is 1.7 × 16 / 24,
    // about 1.1 logical pixels.
    QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (name == QLatin1String("square.and.arrow.up") || name == QLatin1String("square.and.arrow.down")) {
        // An open box with an arrow out of it or into it.
        path.moveTo(8, 9.5);
        path.lineTo(6, 9.5);
        path.lineTo(6, 20.5);
        path.lineTo(18, 20.5);
        path.lineTo(18, 9.5);
        path.lineTo(16, 9.5);
        p.drawPath(path);
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        if (name == QLatin1String("square.and.arrow.up")) {
            p.drawLine(QPointF(8.5, 6.5), QPointF(12, 3));
            p.drawLine(QPointF(15.5, 6.5), QPointF(12, 3));
        } else {
            p.drawLine(QPointF(8.5, 11.5), QPointF(12, 15));
            p.drawLine(QPointF(15.5, 11.5), QPointF(12, 15));
        }
        return true;
    }
    if (name == QLatin1String("hand.raised")) {
        // Four fingers, a thumb and the palm.
        path.moveTo(7.5, 13);
        path.lineTo(7.5, 6.5);
        path.quadTo(7.5, 5, 9, 5);
        path.quadTo(10.5, 5, 10.5, 6.5);
        path.lineTo(10.5, 11);
        path.moveTo(10.5, 10.5);
        path.lineTo(10.5, 4.5);
        path.quadTo(10.5, 3, 12, 3);
        path.quadTo(13.5, 3, 13.5, 4.5);
        path.lineTo(13.5, 10.5);
        path.moveTo(13.5, 10.5);
        path.lineTo(13.5, 5.5);
        path.quadTo(13.5, 4, 15, 4);
        path.quadTo(16.5, 4, 16.5, 5.5);
        path.lineTo(16.5, 16);
        path.quadTo(16.5, 21, 11.5, 21);
        path.quadTo(8.5, 21, 6.5, 18);
        path.lineTo(4.5, 14.5);
        path.quadTo(4, 13, 5.3, 12.6);
        path.quadTo(6.5, 12.3, 7.5, 14);
        path.lineTo(7.5, 15);
        p.drawPath(path);
        return true;
    }
    if (name == QLatin1String("bubble.left.and.text.bubble.right")) {
        // Two speech bubbles, the front one with lines of text.
        QPainterPath back;
        // Both bubbles are outlines without fill, so where they overlap, x 9.5 to 14.5 and y 9 to
        // 12, each edge shows through the other.
        back.addRoundedRect(QRectF(2.5, 3, 12, 9), 3, 3);
        p.drawPath(back);
        QPainterPath front;
        front.addRoundedRect(QRectF(9.5, 9, 12, 9.5), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.drawPath(front);
        p.drawLine(QPointF(17.5, 18.5), QPointF(19, 21.5));
        p.drawLine(QPointF(12.5, 12.5), QPointF(18.5, 12.5));
        p.drawLine(QPointF(12.5, 15.2), QPointF(16.5, 15.2));
        return true;
    }
    return false;
}

} // namespace

namespace SettingsSymbols {

QIcon icon(const QString& name, const QColor& color, int size)
{
    if (Symbols::has(name)) return Symbols::icon(name, color, size);
    const qreal ratio = 2.0;
    // Size 16 gives 32 × 32 device pixels. With the ratio set, the painter still counts 16 logical
    // units, so the scale below uses size and not the doubled width.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    paintOwn(painter, name, color);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace SettingsSymbols
