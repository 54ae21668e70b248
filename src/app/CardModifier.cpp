/*
 * Gives a widget a card background by filtering its paint events and painting ahead of the
 * widget's own paintEvent().
 */
#include "app/CardModifier.h"

#include "app/Palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

CardModifier* CardModifier::apply(QWidget* widget)
{
    auto* modifier = new CardModifier(widget);
    widget->installEventFilter(modifier);
    widget->update();
    return modifier;
}

void CardModifier::paint(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half of the 0.5 pen, so the outline stays inside the rectangle.
    const QRectF r = rect.adjusted(0.25, 0.25, -0.25, -0.25);
    path.addRoundedRect(r, 16, 16);
    painter.fillPath(path, Palette::cardSurface());
    painter.setPen(QPen(Palette::withOpacity(Palette::stroke(), 0.7), 0.5));
    painter.drawPath(path);
    painter.restore();
}

bool CardModifier::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            QPainter painter(widget);
            paint(painter, QRectF(widget->rect()));
        }
    }
    // Letting the event through makes the widget draw its content over the card; the painter above
    // has already ended by then.
    return false;
}
