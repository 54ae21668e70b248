/*
 * Draws and measures push buttons from a ButtonLook that a subclass supplies through look(). Qt
 * enters by drawControl(), which passes push buttons to paintButton() and on to the static
 * paint(), and by sizeFromContents(), which uses the same look so that size and drawing agree.
 * Other elements go to the base style. A widget's "busyPhase" property, when zero or more,
 * replaces the glyph with a spinner in the layouts that centre their content.
 */
#include "app/RoundedButtonStyle.h"

#include "app/ProgressSpinner.h"
#include "app/Symbols.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

// QProxyStyle takes ownership of the base style, so a caller must not share or delete the one it
// passes.
RoundedButtonStyle::RoundedButtonStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

// setStyle() does not take ownership, so the button is made the parent; a style object therefore
// serves one button. initFrom() fills in state, rectangle and palette but not text or icon, so
// look() can't count on those here. Setting the font lets the button compute its own content
// height with the font that is painted.
void RoundedButtonStyle::install(QAbstractButton* button)
{
    setParent(button);
    button->setStyle(this);
    QStyleOptionButton option;
    option.initFrom(button);
    button->setFont(look(option, button).font);
}

void RoundedButtonStyle::paintShape(QPainter& painter, const QRectF& frame, const ButtonLook& look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = frame.adjusted(look.inset, look.inset, -look.inset, -look.inset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(shape, look.radius, look.radius);
    if (look.outline.style() != Qt::NoPen) {
        // The stroke is centred on its path, so moving the path in by half its width keeps the
        // outer edge on the frame. The radius changes by the same distance to stay concentric with
        // the fill: radius 8, inset 1 and a 1 pixel outline give half = 0.5 and an outline radius
        // of 8.5.
        const qreal half = look.outline.widthF() / 2;
        const qreal radius = look.radius - (half - look.inset);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(look.outline);
        painter.drawRoundedRect(frame.adjusted(half, half, -half, -half), radius, radius);
    }
    painter.restore();
}

namespace {

// Paints the glyph that stands before the label in a side × side square at (x, y).
void paintGlyph(QPainter& painter, const QStyleOptionButton& button, const QWidget* widget, const ButtonLook& look,
                const QRectF& square)
{
    const int busyPhase = widget ? widget->property("busyPhase").toInt() : -1;
    // A missing property also converts to 0, a real phase, so isValid() has to tell the two apart.
    // The order of the branches is the priority: spinner, then symbol, then icon.
    if (widget && widget->property("busyPhase").isValid() && busyPhase >= 0)
        ProgressSpinner::paint(painter, square, look.label, busyPhase);
    else if (!look.symbol.isEmpty())
        Symbols::paint(painter, look.symbol, square, look.symbolColor, look.symbolWeight);
    else if (!button.icon.isNull())
        painter.drawPixmap(square.topLeft(),
                           button.icon.pixmap(QSize(look.glyph, look.glyph), painter.device()->devicePixelRatioF()));
}

// Has to accept the same sources as paintGlyph(), since paint() reserves room for the glyph on
// this answer. A glyph size of 0 turns glyphs off, even the spinner.
bool hasGlyph(const QStyleOptionButton& button, const QWidget* widget, const ButtonLook& look)
{
    const bool busy = widget && widget->property("busyPhase").isValid() && widget->property("busyPhase").toInt() >= 0;
    return look.glyph > 0 && (busy || !look.symbol.isEmpty() || !button.icon.isNull());
}

} // namespace

void RoundedButtonStyle::paint(QPainter& painter, const QStyleOptionButton& button, const QWidget* widget,
                               const ButtonLook& look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    paintShape(painter, QRectF(button.rect), look);
    if (look.focusRing.isValid() && (button.state & State_HasFocus)) {
        painter.setPen(QPen(look.focusRing, 1.2));
        const qreal radius = look.radius - 2;
        painter.drawRoundedRect(QRectF(button.rect).adjusted(2.5, 2.5, -2.5, -2.5), radius, radius);
    }

    const QFontMetrics metrics(look.font);
    painter.setFont(look.font);
    const QRectF frame(button.rect);
    const bool glyph = hasGlyph(button, widget, look);
    if (look.layout == ButtonLook::Layout::leading) {
        const QRect inner = button.rect.adjusted(look.padding, 0, -look.padding, 0);
        const qreal middle = inner.center().y() + 0.5;
        Symbols::paint(painter, look.symbol, QRectF(inner.left(), middle - look.glyph / 2.0, look.glyph, look.glyph),
                       look.symbolColor, look.symbolWeight);
        const int chevron = 9;
        Symbols::paint(painter, look.trailingSymbol,
                       QRectF(inner.right() - chevron, inner.center().y() - 4, chevron, chevron), look.trailingColor,
                       1.15);
        // The text takes what the symbol and chevron leave, less 4 pixels. With a 200 pixel
        // button, padding 10, glyph 16 and gap 6, it starts at 32 and is 180 - 16 - 6 - 4 - 9 =
        // 145 wide; the chevron starts at 180.
        const QRect text(inner.left() + look.glyph + look.gap, inner.top(),
                         inner.width() - look.glyph - look.gap - 4 - chevron, inner.height());
        painter.setPen(look.label);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic,
                         metrics.elidedText(button.text, Qt::ElideRight, text.width(), Qt::TextShowMnemonic));
    } else if (look.layout == ButtonLook::Layout::centred && !glyph) {
        painter.setPen(look.label);
        painter.drawText(frame.adjusted(look.padding, 0, -look.padding, 0), Qt::AlignCenter, button.text);
    } else {
        // Glyph and text are centred as one group. In a 100 pixel button with glyph 16, gap 6 and
        // text 40, the total is 62, so the glyph starts at 50 - 31 = 19 and the text at 41.
        const int textWidth = metrics.horizontalAdvance(button.text);
        const qreal total = (glyph ? look.glyph + look.gap : 0) + textWidth;
        // QRect::center() rounds down to a whole pixel, so snapping puts the centre at a half
        // pixel whatever the size: width 100 gives 49.5 instead of 50, while width 101 gives 50.5
        // either way.
        const qreal centreX = look.snapAcross ? button.rect.center().x() + 0.5 : frame.center().x();
        const qreal centreY = look.snapDown ? button.rect.center().y() + 0.5 : frame.center().y();
        qreal x = centreX - total / 2.0;
        if (glyph) {
            paintGlyph(painter, button, widget, look, QRectF(x, centreY - look.glyph / 2.0, look.glyph, look.glyph));
            x += look.glyph + look.gap;
        }
        painter.setPen(look.label);
        // The 4 spare pixels lie to the right; left alignment keeps them from shifting the text.
        painter.drawText(QRectF(x, frame.top(), textWidth + 4, frame.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         button.text);
    }
    painter.restore();
}

void RoundedButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    paintButton(*painter, *button, widget);
}

// Overridable step between Qt's call and the static paint(), where a subclass can alter the look
// before it is drawn.
void RoundedButtonStyle::paintButton(QPainter& painter, const QStyleOptionButton& button, const QWidget* widget) const
{
    paint(painter, button, widget, look(button, widget));
}

QSize RoundedButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                           const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const ButtonLook shown = look(*option, widget);
    // A look without a valid minimum leaves the size to the base style.
    if (!shown.minimum.isValid()) return QProxyStyle::sizeFromContents(type, option, size, widget);
    // A leading label elides, so the button asks only for its minimum.
    if (shown.layout == ButtonLook::Layout::leading) return shown.minimum;
    // The busy spinner is not counted, so "busyPhase" by itself does not change the size.
    const bool glyph = shown.glyph > 0 && (!shown.symbol.isEmpty() || !button->icon.isNull());
    const int content =
        QFontMetrics(shown.font).horizontalAdvance(button->text) + (glyph ? shown.glyph + shown.gap : 0);
    // Text 60, glyph 16 and gap 6 make 82; with padding 14 on both sides the width is 110, unless
    // the minimum is larger.
    return QSize(qMax(shown.minimum.width(), content + 2 * shown.padding), qMax(shown.minimum.height(), size.height()));
}
