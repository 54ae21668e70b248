#pragma once

#include "app/RoundedButtonStyle.h"

class QPushButton;

// Makes a menu button look like an editor field: the field surface (outline lit while pressed), the symbol
// named by the button's "symbol" property in the accent colour, the value on one line and a small chevron.
// The platform's menu indicator is not drawn.
class EditorMenuButtonStyle : public RoundedButtonStyle {
    Q_OBJECT
public:
    explicit EditorMenuButtonStyle(QStyle* base = nullptr)
        : RoundedButtonStyle(base)
    {
    }
    static void apply(QPushButton* button, const QString& symbol);

    ButtonLook look(const QStyleOption& option, const QWidget* widget) const override;
};
