/*
 * Describes a quiet button whose fill is taken from the palette at each look call, so pressing
 * swaps the colour. The enabled state is not consulted. apply creates a separate style object for
 * each button.
 */
#include "browser/EditorSecondaryButtonStyle.h"

#include "app/Palette.h"
#include "app/Typography.h"

#include <QAbstractButton>

QColor EditorSecondaryButtonStyle::fill(bool pressed)
{
    return pressed ? Palette::stroke() : Palette::windowBackground();
}

void EditorSecondaryButtonStyle::apply(QAbstractButton* button)
{
    (new EditorSecondaryButtonStyle)->install(button);
    button->setCursor(Qt::PointingHandCursor);
}

ButtonLook EditorSecondaryButtonStyle::look(const QStyleOption& option, const QWidget*) const
{
    ButtonLook look;
    look.fill = fill(pressed(option));
    look.label = Palette::primaryLabel();
    look.font = Typography::system(13);
    look.minimum = QSize(68, 34);
    return look;
}
