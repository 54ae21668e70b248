#pragma once

#include "app/ButtonLook.h"

#include <QProxyStyle>
#include <QStyleOption>

class QAbstractButton;
class QStyleOptionButton;

// Paints push buttons as rounded shapes from a ButtonLook, which a subclass gives for each state; sizes them from
// the look's padding and minimum size. Anything else is left to the base style.
class RoundedButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit RoundedButtonStyle(QStyle* base = nullptr);

    virtual ButtonLook look(const QStyleOption& option, const QWidget* widget) const = 0;

    static void paintShape(QPainter& painter, const QRectF& frame, const ButtonLook& look);
    static void paint(QPainter& painter, const QStyleOptionButton& button, const QWidget* widget,
                      const ButtonLook& look);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

protected:
    // Paints a push button; by default from its look as it is.
    virtual void paintButton(QPainter& painter, const QStyleOptionButton& button, const QWidget* widget) const;
    static bool pressed(const QStyleOption& option) { return option.state & (State_Sunken | State_On); }
    static bool enabled(const QStyleOption& option) { return option.state & State_Enabled; }
    // Gives the style to the button, which then owns it, with the look's font.
    void install(QAbstractButton* button);
};
