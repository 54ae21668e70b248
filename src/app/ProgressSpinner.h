#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <functional>

class QPainter;

// An indeterminate progress indicator: a ring of fading spokes that turns while the widget is shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int size = 16, QWidget* parent = nullptr);
    void setColorSource(std::function<QColor()> source);
    QSize sizeHint() const override { return QSize(m_size, m_size); }
    int phase() const { return m_phase; }

    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, int phase);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_size;
    int m_phase = 0;
    QTimer m_timer;
    std::function<QColor()> m_color;
};
