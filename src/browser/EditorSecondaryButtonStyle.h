#pragma once

#include <QProxyStyle>

// The editor's quiet "取消" button: regular label on the window background, the outline colour while pressed.
// It never dims.
class EditorSecondaryButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit EditorSecondaryButtonStyle(QStyle* base = nullptr);

    static QColor fill(bool pressed);
    static void apply(class QAbstractButton* button);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
