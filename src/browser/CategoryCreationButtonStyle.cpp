/*
 * Turns a plain button into an accent-coloured "plus" button: apply() installs the style and fixes
 * the height and cursor, and look() derives the drawing from the style option it is given.
 */
#include "browser/CategoryCreationButtonStyle.h"

#include "app/Palette.h"
#include "app/Typography.h"

#include <QAbstractButton>

void CategoryCreationButtonStyle::apply(QAbstractButton* button)
{
    (new CategoryCreationButtonStyle)->install(button);
    button->setFixedHeight(34);
    button->setCursor(Qt::PointingHandCursor);
}

ButtonLook CategoryCreationButtonStyle::look(const QStyleOption& option, const QWidget*) const
{
    const bool down = pressed(option);
    ButtonLook look;
    // The fill is given 0.75 while pressed and 1.0 otherwise; the outline below goes the other
    // way, 0.28 pressed and 0.12 at rest.
    look.fill = Palette::withOpacity(Palette::softAccent(), fillOpacity(down));
    look.radius = 9;
    look.inset = 0.35;
    look.outline = QPen(Palette::withOpacity(Palette::accent(), outlineOpacity(down)), 0.7);
    look.label = Palette::accent();
    look.font = Typography::system(13, QFont::Medium);
    look.layout = ButtonLook::Layout::grouped;
    look.symbol = QStringLiteral("plus");
    look.symbolColor = Palette::accent();
    look.symbolWeight = 1.15;
    look.glyph = 11;
    look.gap = 7;
    look.snapAcross = true;
    look.snapDown = true;
    // Matches the fixed height set in apply().
    look.minimum = QSize(0, 34);
    return look;
}
