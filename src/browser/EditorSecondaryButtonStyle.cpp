#include "browser/EditorSecondaryButtonStyle.h"

#include "app/Palette.h"
#include "app/Typography.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

EditorSecondaryButtonStyle::EditorSecondaryButtonStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor EditorSecondaryButtonStyle::fill(bool pressed)
{
    return pressed ? Palette::stroke() : Palette::windowBackground();
}

void EditorSecondaryButtonStyle::apply(QAbstractButton* button)
{
    auto* style = new EditorSecondaryButtonStyle;
    style->setParent(button);
    button->setStyle(style);
    button->setFont(Typography::system(13));
    button->setCursor(Qt::PointingHandCursor);
}

void EditorSecondaryButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                             const QWidget* widget) const
{
    if (element != CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button) return;
    const bool pressed = option->state & (State_Sunken | State_On);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill(pressed));
    painter->drawRoundedRect(QRectF(option->rect), 8, 8);
    painter->setPen(Palette::primaryLabel());
    painter->setFont(Typography::system(13));
    painter->drawText(option->rect, Qt::AlignCenter, button->text);
    painter->restore();
}

QSize EditorSecondaryButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                                   const QWidget* widget) const
{
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const QFontMetrics metrics(Typography::system(13));
    const int text = button ? metrics.horizontalAdvance(button->text) : 0;
    return QSize(qMax(68, text + 28), 34);
}
