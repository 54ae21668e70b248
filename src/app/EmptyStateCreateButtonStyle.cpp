/*
 * Draws a button whose fill, size and shadow follow two numbers between 0 and 1, one for hover and
 * one for press. polish() gives a button two named animations, a shadow effect and this style's
 * event filter. The filter starts the animations, each step stores its value in a dynamic property
 * of the button, and look() and paintButton() read it back. That progress lives on the button, so
 * one style object can serve several buttons.
 */
#include "app/EmptyStateCreateButtonStyle.h"

#include "app/Palette.h"
#include "app/Typography.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

EmptyStateCreateButtonStyle::EmptyStateCreateButtonStyle(QStyle* base)
    : RoundedButtonStyle(base)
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

namespace {

// Blends each channel linearly and drops alpha, so the result is opaque. Halfway from the normal
// red 0.40 to the hovered 0.44 gives 0.42.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// Null for a null button and for a widget that polish() gave no animations. look() and
// paintButton() use that to tell a live button from a plain picture of one.
QVariantAnimation* animationOf(const QWidget* button, const char* which)
{
    return button ? button->findChild<QVariantAnimation*>(QLatin1String(which), Qt::FindDirectChildrenOnly) : nullptr;
}

// Each name serves twice: as the object name of the animation and as the key of the property that
// holds its progress.
constexpr char hoverAnimation[] = "createButtonHover";
constexpr char pressAnimation[] = "createButtonPress";

} // namespace

bool EmptyStateCreateButtonStyle::reduceMotion() const
{
    return m_reduceMotion || Appearance::instance().reduceMotion();
}

// A property that was never set reads as 0.0, which is the resting state.
qreal EmptyStateCreateButtonStyle::progress(const QWidget* button, const char* which) const
{
    return button ? button->property(which).toReal() : 0.0;
}

// Hover is blended first and press on top, so a full press shows the pressed fill whatever the
// hover. With hover at 1 and press at 0.5, red is halfway between 0.44 and 0.35, or 0.395.
QColor EmptyStateCreateButtonStyle::currentFill(const QWidget* button) const
{
    const QColor hovered = mix(fillColor(Fill::normal), fillColor(Fill::hovered), progress(button, hoverAnimation));
    return mix(hovered, fillColor(Fill::pressed), progress(button, pressAnimation));
}

// Half a press gives 1 - 0.02 * 0.5 = 0.99.
qreal EmptyStateCreateButtonStyle::currentScale(const QWidget* button) const
{
    if (reduceMotion()) return 1.0;
    return 1.0 - (1.0 - scaleFor(true)) * progress(button, pressAnimation);
}

void EmptyStateCreateButtonStyle::animate(QWidget* button, const char* which, qreal to, int milliseconds)
{
    QVariantAnimation* animation = animationOf(button, which);
    if (!animation) return;
    // Starts from the value now on screen, so a pointer that leaves halfway through the fade turns
    // it back without a jump.
    const qreal from = progress(button, which);
    // Already on the way to this target: a restart on each mouse move would keep stretching the
    // animation.
    if (animation->state() == QAbstractAnimation::Running && animation->endValue().toReal() == to) return;
    animation->stop();
    // No animation runs on this path, so valueChanged cannot be relied on; the property, the
    // repaint and the shadow are all handled here.
    if (reduceMotion() || from == to) {
        button->setProperty(which, to);
        button->update();
        updateShadow(button);
        return;
    }
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(milliseconds);
    animation->start();
}

void EmptyStateCreateButtonStyle::updateShadow(QWidget* button) const
{
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(button->graphicsEffect());
    if (!shadow) return;
    // From rest to full press, alpha goes from 0.18 to 0.08, the blur radius from 16 to 6 and the
    // offset from 4 to 1, so the button seems to sink towards the page.
    const qreal p = progress(button, pressAnimation);
    QColor color = currentFill(button);
    color.setAlphaF(float(0.18 + (0.08 - 0.18) * p));
    shadow->setColor(color);
    shadow->setBlurRadius(2 * (8 + (3 - 8) * p));
    shadow->setOffset(0, 4 + (1 - 4) * p);
}

void EmptyStateCreateButtonStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Qt sends HoverEnter and HoverLeave, which eventFilter() waits for, only to widgets with this
    // attribute.
    widget->setAttribute(Qt::WA_Hover, true);
    widget->setFont(Typography::system(14, QFont::DemiBold));
    widget->setCursor(Qt::PointingHandCursor);
    if (!qobject_cast<QAbstractButton*>(widget) || animationOf(widget, hoverAnimation)) return;
    for (const char* which : {hoverAnimation, pressAnimation}) {
        // A direct child of the button, so it is deleted with it and animationOf() can find it.
        auto* animation = new QVariantAnimation(widget);
        animation->setObjectName(QLatin1String(which));
        animation->setEasingCurve(QEasingCurve::OutCubic);
        widget->setProperty(which, 0.0);
        connect(animation, &QVariantAnimation::valueChanged, widget, [this, widget, which](const QVariant& value) {
            widget->setProperty(which, value.toReal());
            widget->update();
            updateShadow(widget);
        });
    }
    // The widget takes ownership of the effect.
    widget->setGraphicsEffect(new QGraphicsDropShadowEffect);
    updateShadow(widget);
    widget->installEventFilter(this);
}

void EmptyStateCreateButtonStyle::unpolish(QWidget* widget)
{
    widget->removeEventFilter(this);
    widget->unsetCursor();
    QProxyStyle::unpolish(widget);
}

bool EmptyStateCreateButtonStyle::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    switch (event->type()) {
    case QEvent::HoverEnter: animate(button, hoverAnimation, 1.0, hoverMilliseconds); break;
    case QEvent::HoverLeave:
    // Hiding counts as leaving, so a button does not come back still highlighted.
    case QEvent::Hide: animate(button, hoverAnimation, 0.0, hoverMilliseconds); break;
    default: break;
    }
    // The press follows the button's own state, after it has handled the event.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseMove || event->type() == QEvent::KeyPress ||
        event->type() == QEvent::KeyRelease || event->type() == QEvent::Hide) {
        // A filter runs before the button does, so isDown() is still the old value here. The
        // button is the timer's context: if its click handler deletes it, the pending call is
        // dropped.
        QTimer::singleShot(0, button, [this, button] {
            animate(button, pressAnimation, button->isDown() ? 1.0 : 0.0, pressMilliseconds);
        });
    }
    return false;
}

ButtonLook EmptyStateCreateButtonStyle::look(const QStyleOption& option, const QWidget* widget) const
{
    const bool hovered = option.state & State_MouseOver;
    // A button of this style shows its animated state; anything else (a picture of it) its plain state.
    const bool animated = animationOf(widget, hoverAnimation) != nullptr;
    ButtonLook look;
    // In the plain state, pressed wins over hovered.
    look.fill = animated ? currentFill(widget)
                         : fillColor(pressed(option) ? Fill::pressed
                                     : hovered       ? Fill::hovered
                                                     : Fill::normal);
    look.radius = 12;
    QColor edge = Qt::white;
    edge.setAlphaF(0.12f);
    look.outline = QPen(edge, 1);
    look.opacity = enabled(option) ? 1.0 : 0.5;
    look.label = Qt::white;
    look.font = widget ? widget->font() : Typography::system(14, QFont::DemiBold);
    look.glyph = 13;
    look.padding = 22;
    look.minimum = QSize(144, 44);
    return look;
}

void EmptyStateCreateButtonStyle::paintButton(QPainter& painter, const QStyleOptionButton& button,
                                              const QWidget* widget) const
{
    const bool animated = animationOf(widget, hoverAnimation) != nullptr;
    const qreal scale = animated ? currentScale(widget) : scaleFor(pressed(button));
    // The shadow comes from the button's drop-shadow effect, which may draw outside the frame.
    painter.save();
    // Moving the origin to the centre and back makes the button shrink around its middle: at 0.98
    // a 144 × 44 face becomes about 141 × 43, while the widget's clickable area stays the same.
    const QRectF bounds = QRectF(button.rect);
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    paint(painter, button, widget, look(button, widget));
    painter.restore();
}
