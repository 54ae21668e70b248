#pragma once

#include <QWidget>

// The application's mark: a white lock on a fixed purple rounded square.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(int size, QWidget* parent = nullptr);
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent*) override;
};
