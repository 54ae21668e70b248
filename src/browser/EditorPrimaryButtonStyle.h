#pragma once

#include "app/RoundedButtonStyle.h"

// The editor's "保存" button: white semibold label on the fixed violet, a lighter fill while pressed, the whole
// button at 45 % opacity while disabled.
class EditorPrimaryButtonStyle : public RoundedButtonStyle {
    Q_OBJECT
public:
    explicit EditorPrimaryButtonStyle(QStyle* base = nullptr)
        : RoundedButtonStyle(base)
    {
    }

    static QColor fill() { return QColor::fromRgbF(0.40f, 0.33f, 0.76f); }
    static qreal fillOpacity(bool pressed) { return pressed ? 0.85 : 1.0; }
    static qreal buttonOpacity(bool enabled) { return enabled ? 1.0 : 0.45; }
    // Installs the style on a button; the style belongs to the button.
    static void apply(QAbstractButton* button);

    ButtonLook look(const QStyleOption& option, const QWidget* widget) const override;
};
