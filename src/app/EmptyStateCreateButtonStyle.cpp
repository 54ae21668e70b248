#include "app/EmptyStateCreateButtonStyle.h"

#include "app/Typography.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>

EmptyStateCreateButtonStyle::EmptyStateCreateButtonStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor EmptyStateCreateButtonStyle::fillColor(Fill fill)
{
    switch (fill) {
    case Fill::pressed: return QColor::fromRgbF(0.35f, 0.28f, 0.68f);
    case Fill::hovered: return QColor::fromRgbF(0.44f, 0.35f, 0.79f);
    case Fill::normal: break;
    }
    return QColor::fromRgbF(0.40f, 0.33f, 0.75f);
}

void EmptyStateCreateButtonStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    widget->setAttribute(Qt::WA_Hover, true);
    widget->setFont(Typography::system(14, QFont::DemiBold));
    widget->setCursor(Qt::PointingHandCursor);
}

void EmptyStateCreateButtonStyle::unpolish(QWidget* widget)
{
    widget->unsetCursor();
    QProxyStyle::unpolish(widget);
}

QSize EmptyStateCreateButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                                    const QWidget* widget) const
{
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QSize content = size + QSize(44, 0);
    return content.expandedTo(QSize(144, 44));
}

void EmptyStateCreateButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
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
    const bool hovered = option->state & State_MouseOver;
    const QColor fill = fillColor(pressed ? Fill::pressed : hovered ? Fill::hovered : Fill::normal);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(enabled ? 1.0 : 0.5);
    const QRectF bounds = QRectF(option->rect).adjusted(6, 3, -6, -7);
    const qreal scale = scaleFor(pressed);
    painter->translate(bounds.center());
    painter->scale(scale, scale);
    painter->translate(-bounds.center());

    QPainterPath shape;
    shape.addRoundedRect(bounds, 12, 12);
    // Soft shadow below the button, in the fill colour.
    const qreal shadowAlpha = pressed ? 0.08 : 0.18;
    const qreal radius = pressed ? 3 : 8;
    const qreal offset = pressed ? 1 : 4;
    for (int i = int(radius); i > 0; --i) {
        QColor c = fill;
        c.setAlphaF(float(shadowAlpha * 0.35 / radius * (radius - i + 1)));
        QPainterPath ring;
        ring.addRoundedRect(bounds.translated(0, offset).adjusted(-i * 0.6, -i * 0.3, i * 0.6, i * 0.6), 12 + i * 0.5,
                            12 + i * 0.5);
        painter->fillPath(ring, c);
    }
    painter->fillPath(shape, fill);
    QColor edge = Qt::white;
    edge.setAlphaF(0.12f);
    painter->setPen(QPen(edge, 1));
    QPainterPath inner;
    inner.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    painter->drawPath(inner);

    painter->setPen(Qt::white);
    painter->setFont(widget ? widget->font() : Typography::system(14, QFont::DemiBold));
    QRectF textRect = bounds.adjusted(22, 0, -22, 0);
    if (!button->icon.isNull()) {
        const int side = 14;
        const QString text = button->text;
        const int textWidth = painter->fontMetrics().horizontalAdvance(text);
        const qreal total = side + 6 + textWidth;
        const qreal left = bounds.center().x() - total / 2;
        painter->drawPixmap(QPointF(left, bounds.center().y() - side / 2.0), button->icon.pixmap(side, side));
        textRect = QRectF(left + side + 6, bounds.top(), textWidth + 2, bounds.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    } else {
        painter->drawText(textRect, Qt::AlignCenter, button->text);
    }
    painter->restore();
}
