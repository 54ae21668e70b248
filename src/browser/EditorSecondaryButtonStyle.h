#pragma once

#include "app/RoundedButtonStyle.h"

// The editor's quiet "取消" button: regular label on the window background, the outline colour while pressed.
// It never dims.
class EditorSecondaryButtonStyle : public RoundedButtonStyle {
    Q_OBJECT
public:
    explicit EditorSecondaryButtonStyle(QStyle* base = nullptr)
        : RoundedButtonStyle(base)
    {
    }

    static QColor fill(bool pressed);
    static void apply(QAbstractButton* button);

    ButtonLook look(const QStyleOption& option, const QWidget* widget) const override;
};
