#pragma once

#include <QProxyStyle>

// Makes a menu button look like an editor field: the field surface (outline lit while pressed), the symbol
// named by the button's "symbol" property in the accent colour, the value on one line and a small chevron.
// The platform's menu indicator is not drawn.
class EditorMenuButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit EditorMenuButtonStyle(QStyle* base = nullptr);
    static void apply(class QPushButton* button, const QString& symbol);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
