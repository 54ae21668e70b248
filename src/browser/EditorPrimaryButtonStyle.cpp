#include "browser/EditorPrimaryButtonStyle.h"

#include "app/Typography.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

EditorPrimaryButtonStyle::EditorPrimaryButtonStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void EditorPrimaryButtonStyle::apply(QAbstractButton* button)
{
    auto* style = new EditorPrimaryButtonStyle;
    style->setParent(button);
    button->setStyle(style);
    button->setFont(Typography::system(13, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
}

void EditorPrimaryButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                           const QWidget* widget) const
{
    if (element != CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button) return;
    const bool enabled = option->state & State_Enabled;
    const bool pressed = option->state & (State_Sunken | State_On);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(buttonOpacity(enabled));
    QColor color = fill();
    color.setAlphaF(fillOpacity(pressed));
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRoundedRect(QRectF(option->rect), 8, 8);
    painter->setPen(Qt::white);
    painter->setFont(Typography::system(13, QFont::DemiBold));
    painter->drawText(option->rect, Qt::AlignCenter, button->text);
    painter->restore();
}

QSize EditorPrimaryButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                                 const QWidget* widget) const
{
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const QFontMetrics metrics(Typography::system(13, QFont::DemiBold));
    const int text = button ? metrics.horizontalAdvance(button->text) : 0;
    return QSize(qMax(76, text + 28), 34);
}
