#include "app/UnlockPrimaryStyle.h"

#include "app/ProgressSpinner.h"
#include "app/Typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>

UnlockPrimaryStyle::UnlockPrimaryStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void UnlockPrimaryStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    widget->setCursor(Qt::PointingHandCursor);
}

void UnlockPrimaryStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (element != CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button) return;
    const bool enabled = option->state & State_Enabled;
    const bool pressed = option->state & State_Sunken;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(buttonOpacity(enabled));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(option->rect), 10, 10);
    QColor color = fill();
    color.setAlphaF(float(fillOpacity(pressed)));
    painter->fillPath(shape, color);
    if (option->state & State_HasFocus) {
        painter->setPen(QPen(QColor(255, 255, 255, 110), 1.2));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(2.5, 2.5, -2.5, -2.5), 8, 8);
    }

    const QFont font = widget ? widget->font() : Typography::system(14, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int side = 14;
    const int textWidth = metrics.horizontalAdvance(button->text);
    const int busyPhase = widget ? widget->property("busyPhase").toInt() : -1;
    const bool busy = widget && widget->property("busyPhase").isValid() && busyPhase >= 0;
    const bool hasGlyph = busy || !button->icon.isNull();
    const qreal total = (hasGlyph ? side + 8 : 0) + textWidth;
    qreal x = option->rect.center().x() - total / 2.0 + 0.5;
    const qreal cy = QRectF(option->rect).center().y();
    if (busy) {
        ProgressSpinner::paint(*painter, QRectF(x, cy - side / 2.0, side, side), Qt::white, busyPhase);
        x += side + 8;
    } else if (!button->icon.isNull()) {
        painter->drawPixmap(QPointF(x, cy - side / 2.0), button->icon.pixmap(QSize(side, side), painter->device()->devicePixelRatioF()));
        x += side + 8;
    }
    painter->setPen(Qt::white);
    painter->setFont(font);
    painter->drawText(QRectF(x, option->rect.top(), textWidth + 4, option->rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, button->text);
    painter->restore();
}
