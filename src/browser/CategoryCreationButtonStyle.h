#pragma once

#include <QProxyStyle>

// The category manager's "新建分类" button: accent label on the soft accent, a fine accent outline, both a little
// stronger while pressed.
class CategoryCreationButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit CategoryCreationButtonStyle(QStyle* base = nullptr);
    static void apply(class QAbstractButton* button);

    static qreal fillOpacity(bool pressed) { return pressed ? 0.75 : 1.0; }
    static qreal outlineOpacity(bool pressed) { return pressed ? 0.28 : 0.12; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
