/*
 * Gives a menu button the look of an editor field. apply stores the symbol's name on the button
 * and installs a style, and look later reads the name back and adds label, symbol and chevron to
 * the field surface's look.
 */
#include "browser/EditorMenuButtonStyle.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/EditorFieldSurface.h"

#include <QPushButton>

void EditorMenuButtonStyle::apply(QPushButton* button, const QString& symbol)
{
    button->setProperty("symbol", symbol);
    (new EditorMenuButtonStyle)->install(button);
    button->setFixedHeight(40);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ButtonLook EditorMenuButtonStyle::look(const QStyleOption& option, const QWidget* widget) const
{
    ButtonLook look = EditorFieldSurface::look(pressed(option));
    look.label = Palette::primaryLabel();
    look.font = Typography::system(13);
    look.layout = ButtonLook::Layout::leading;
    // The look can be requested without a widget; the symbol is then empty.
    look.symbol = widget ? widget->property("symbol").toString() : QString();
    look.symbolColor = Palette::accent();
    look.trailingSymbol = QStringLiteral("chevron.down");
    look.trailingColor = Palette::secondaryLabel();
    look.glyph = 16;
    look.gap = 9;
    look.padding = 12;
    look.minimum = QSize(120, 40);
    return look;
}
