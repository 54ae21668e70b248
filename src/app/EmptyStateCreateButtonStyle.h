#pragma once

#include <QProxyStyle>

// The prominent create button of an empty list: white semibold text on purple, a lighter fill on hover,
// a darker one and a slight shrink while pressed, half opacity when disabled.
class EmptyStateCreateButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit EmptyStateCreateButtonStyle(QStyle* base = nullptr);

    // Whether the platform asks to reduce motion: then the pressed button keeps its size.
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool reduceMotion() const { return m_reduceMotion; }

    enum class Fill { normal, hovered, pressed };
    static QColor fillColor(Fill fill);
    qreal scaleFor(bool pressed) const { return pressed && !m_reduceMotion ? 0.98 : 1.0; }

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    bool m_reduceMotion = false;
};
