#pragma once

#include "app/RoundedButtonStyle.h"

// The category manager's "新建分类" button: accent label on the soft accent, a fine accent outline, both a little
// stronger while pressed.
class CategoryCreationButtonStyle : public RoundedButtonStyle {
    Q_OBJECT
public:
    explicit CategoryCreationButtonStyle(QStyle* base = nullptr)
        : RoundedButtonStyle(base)
    {
    }
    static void apply(QAbstractButton* button);

    static qreal fillOpacity(bool pressed) { return pressed ? 0.75 : 1.0; }
    static qreal outlineOpacity(bool pressed) { return pressed ? 0.28 : 0.12; }

    ButtonLook look(const QStyleOption& option, const QWidget* widget) const override;
};
