/*
 * Describes a filled button: pressing changes the alpha of the fill alone, disabling changes the
 * opacity of the whole look. apply creates a separate style object for each button.
 */
#include "browser/EditorPrimaryButtonStyle.h"

#include "app/Typography.h"

#include <QAbstractButton>

void EditorPrimaryButtonStyle::apply(QAbstractButton* button)
{
    (new EditorPrimaryButtonStyle)->install(button);
    button->setCursor(Qt::PointingHandCursor);
}

ButtonLook EditorPrimaryButtonStyle::look(const QStyleOption& option, const QWidget*) const
{
    ButtonLook look;
    look.fill = fill();
    look.fill.setAlphaF(float(fillOpacity(pressed(option))));
    look.opacity = buttonOpacity(enabled(option));
    look.label = Qt::white;
    look.font = Typography::system(13, QFont::DemiBold);
    look.minimum = QSize(76, 34);
    return look;
}
