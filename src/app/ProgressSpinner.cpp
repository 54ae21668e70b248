/*
 * Draws a ring of fading spokes that turns while the widget is visible. The timer advances
 * m_phase, and paintEvent hands it to paint, which keeps no state and so can draw on another
 * painter as well.
 */
#include "app/ProgressSpinner.h"

#include "app/Palette.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr int kSpokes = 8;
}

ProgressSpinner::ProgressSpinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_color([] { return Palette::secondaryLabel(); })
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Eight steps of 90 ms make one turn in 720 ms.
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % kSpokes;
        update();
    });
}

void ProgressSpinner::setColorSource(std::function<QColor()> source)
{
    m_color = std::move(source);
    update();
}

void ProgressSpinner::paint(QPainter& painter, const QRectF& rect, const QColor& color, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center());
    const qreal inner = side * 0.22, outer = side * 0.46;
    for (int i = 0; i < kSpokes; ++i) {
        // Steps since the spoke was the brightest; adding kSpokes keeps it from going negative.
        // Phase 2 and spoke 5 give 5, hence half opacity; the oldest, 7, keeps 0.3.
        const int age = (phase - i + kSpokes) % kSpokes;
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * (1.0 - age * 0.1)));
        const qreal angle = 2 * M_PI * i / kSpokes;
        painter.setPen(QPen(c, qMax(1.2, side * 0.1), Qt::SolidLine, Qt::RoundCap));
        // Spoke 0 points up and the rest follow clockwise, since y grows downwards.
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
    painter.restore();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_color ? m_color() : Palette::secondaryLabel(), m_phase);
}

void ProgressSpinner::showEvent(QShowEvent*) { m_timer.start(); }
// A hidden spinner causes no wake-ups; m_phase stays, so it resumes where it stopped.
void ProgressSpinner::hideEvent(QHideEvent*) { m_timer.stop(); }
