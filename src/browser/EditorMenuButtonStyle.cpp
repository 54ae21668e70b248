#include "browser/EditorMenuButtonStyle.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/EditorFieldSurface.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

EditorMenuButtonStyle::EditorMenuButtonStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void EditorMenuButtonStyle::apply(QPushButton* button, const QString& symbol)
{
    auto* style = new EditorMenuButtonStyle;
    style->setParent(button);
    button->setStyle(style);
    button->setProperty("symbol", symbol);
    button->setFont(Typography::system(13));
    button->setFixedHeight(40);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EditorMenuButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    if (element != CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button) return;
    const bool pressed = option->state & (State_Sunken | State_On);
    EditorFieldSurface::paint(*painter, QRectF(option->rect), pressed);

    const QRect inner = option->rect.adjusted(12, 0, -12, 0);
    const QString symbol = widget ? widget->property("symbol").toString() : QString();
    const QRectF symbolRect(inner.left(), inner.center().y() - 7.5, 16, 16);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    Symbols::paint(*painter, symbol, symbolRect, Palette::accent());
    const QRectF chevron(inner.right() - 9, inner.center().y() - 4, 9, 9);
    Symbols::paint(*painter, QStringLiteral("chevron.down"), chevron, Palette::secondaryLabel(), 1.15);
    const QRect textRect(inner.left() + 16 + 9, inner.top(), inner.width() - 16 - 9 - 4 - 9, inner.height());
    const QFont font = Typography::system(13);
    painter->setFont(font);
    painter->setPen(Palette::primaryLabel());
    painter->drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic,
        QFontMetrics(font).elidedText(button->text, Qt::ElideRight, textRect.width(), Qt::TextShowMnemonic));
    painter->restore();
}

QSize EditorMenuButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                              const QWidget* widget) const
{
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, size, widget);
    return QSize(120, 40);
}
