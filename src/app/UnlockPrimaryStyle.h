#pragma once

#include "app/RoundedButtonStyle.h"

// The primary button of the unlock screen: white label on the fixed brand purple, darker while pressed, half
// opacity when disabled. A button whose "busyPhase" property is a non-negative number shows a white spinner
// in place of its icon.
class UnlockPrimaryStyle : public RoundedButtonStyle {
    Q_OBJECT
public:
    explicit UnlockPrimaryStyle(QStyle* base = nullptr)
        : RoundedButtonStyle(base)
    {
    }
    static QColor fill() { return QColor::fromRgbF(0.40f, 0.33f, 0.76f); }
    static qreal fillOpacity(bool pressed) { return pressed ? 0.84 : 1.0; }
    static qreal buttonOpacity(bool enabled) { return enabled ? 1.0 : 0.5; }

    ButtonLook look(const QStyleOption& option, const QWidget* widget) const override;
    void polish(QWidget* widget) override;
};
