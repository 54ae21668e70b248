/*
 * Fixes its height at one pixel, expands sideways and looks the colour up again at each paint.
 */
#include "browser/SheetDivider.h"

#include "app/Palette.h"

#include <QPainter>

SheetDivider::SheetDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SheetDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::stroke());
}
