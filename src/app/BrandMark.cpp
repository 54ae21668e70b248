/*
 * Draws the mark in one static routine that takes every size from the given rectangle, so the
 * widget and other painters get the same proportions.
 */
#include "app/BrandMark.h"

#include "app/Palette.h"
#include "app/Symbols.h"

#include <QPainter>
#include <QPainterPath>

BrandMark::BrandMark(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrandMark::paint(QPainter& painter, const QRectF& rect)
{
    // The mark fills the largest centred square: a 100 by 60 rectangle gives a 60 square starting
    // at x 20, with corner radius 16.8 and a 26.4 glyph.
    const qreal size = qMin(rect.width(), rect.height());
    const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(square, 0.28 * size, 0.28 * size);
    painter.fillPath(path, Palette::brandPurple());
    const qreal glyph = 0.44 * size;
    Symbols::paint(painter, QStringLiteral("lock.fill"),
                   QRectF(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph), Qt::white,
                   1.15);
    painter.restore();
}

void BrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}
