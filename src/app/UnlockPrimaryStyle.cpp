/*
 * Describes the button as a ButtonLook whose fill and opacity follow the option's pressed and
 * enabled state.
 */
#include "app/UnlockPrimaryStyle.h"

#include "app/Typography.h"

#include <QWidget>

ButtonLook UnlockPrimaryStyle::look(const QStyleOption& option, const QWidget* widget) const
{
    ButtonLook look;
    look.fill = fill();
    // Pressing lowers only the fill's alpha, to 0.84, so the label keeps its full white.
    look.fill.setAlphaF(float(fillOpacity(pressed(option))));
    look.radius = 10;
    look.focusRing = QColor(255, 255, 255, 110);
    look.opacity = buttonOpacity(enabled(option));
    look.label = Qt::white;
    look.font = widget ? widget->font() : Typography::system(14, QFont::DemiBold);
    look.layout = ButtonLook::Layout::grouped;
    look.glyph = 14;
    look.snapAcross = true;
    return look;
}

void UnlockPrimaryStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    widget->setCursor(Qt::PointingHandCursor);
}
