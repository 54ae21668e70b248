#pragma once

#include <QObject>

class QPainter;
class QRectF;
class QWidget;

// The card look: a rounded surface with a fine outline, painted behind a widget's own content.
class CardModifier : public QObject {
    Q_OBJECT
public:
    // Paints the card behind the widget from now on; the modifier belongs to the widget.
    static CardModifier* apply(QWidget* widget);
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
