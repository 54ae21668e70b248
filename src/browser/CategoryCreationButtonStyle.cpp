#include "browser/CategoryCreationButtonStyle.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace {
constexpr int kSymbol = 11;
constexpr int kGap = 7;
constexpr int kPadding = 14;
} // namespace

CategoryCreationButtonStyle::CategoryCreationButtonStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void CategoryCreationButtonStyle::apply(QAbstractButton* button)
{
    auto* style = new CategoryCreationButtonStyle;
    style->setParent(button);
    button->setStyle(style);
    button->setFont(Typography::system(13, QFont::Medium));
    button->setFixedHeight(34);
    button->setCursor(Qt::PointingHandCursor);
}

void CategoryCreationButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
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
    const QRectF shape = QRectF(option->rect).adjusted(0.35, 0.35, -0.35, -0.35);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Palette::withOpacity(Palette::softAccent(), fillOpacity(pressed)));
    painter->drawRoundedRect(shape, 9, 9);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Palette::withOpacity(Palette::accent(), outlineOpacity(pressed)), 0.7));
    painter->drawRoundedRect(shape, 9, 9);

    const QFont font = Typography::system(13, QFont::Medium);
    const int text = QFontMetrics(font).horizontalAdvance(button->text);
    const int total = kSymbol + kGap + text;
    const qreal left = option->rect.center().x() - total / 2.0 + 0.5;
    const qreal midY = option->rect.center().y() + 0.5;
    Symbols::paint(*painter, QStringLiteral("plus"), QRectF(left, midY - kSymbol / 2.0, kSymbol, kSymbol),
                   Palette::accent(), 1.15);
    painter->setFont(font);
    painter->setPen(Palette::accent());
    painter->drawText(QRectF(left + kSymbol + kGap, option->rect.top(), text + 2, option->rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, button->text);
    painter->restore();
}

QSize CategoryCreationButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                                    const QWidget* widget) const
{
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const int text = button ? QFontMetrics(Typography::system(13, QFont::Medium)).horizontalAdvance(button->text) : 0;
    return QSize(kPadding * 2 + kSymbol + kGap + text, 34);
}
