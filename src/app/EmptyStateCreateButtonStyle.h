#pragma once

#include "app/RoundedButtonStyle.h"

class QVariantAnimation;

// The prominent create button of an empty list: white semibold text on purple filling its whole 144 × 44 frame
// (radius 12), a lighter fill on hover, a darker one and a slight shrink while pressed, a shadow in the fill
// colour, half opacity when disabled. Hover changes ease out over 0.14 s and press changes over 0.1 s; with reduced
// motion neither animates and the pressed button keeps its size.
class EmptyStateCreateButtonStyle : public RoundedButtonStyle {
    Q_OBJECT
public:
    explicit EmptyStateCreateButtonStyle(QStyle* base = nullptr);

    // Whether to reduce motion: set here, or asked for by the desktop (Appearance).
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool reduceMotion() const;

    enum class Fill { normal, hovered, pressed };
    static QColor fillColor(Fill fill);
    qreal scaleFor(bool pressed) const { return pressed && !reduceMotion() ? 0.98 : 1.0; }
    static constexpr int hoverMilliseconds = 140;
    static constexpr int pressMilliseconds = 100;

    // What the button shows at this moment, animations included.
    QColor currentFill(const QWidget* button) const;
    qreal currentScale(const QWidget* button) const;

    ButtonLook look(const QStyleOption& option, const QWidget* widget) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;

protected:
    void paintButton(QPainter& painter, const QStyleOptionButton& button, const QWidget* widget) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animate(QWidget* button, const char* which, qreal to, int milliseconds);
    qreal progress(const QWidget* button, const char* which) const;
    void updateShadow(QWidget* button) const;

    bool m_reduceMotion = false;
};
