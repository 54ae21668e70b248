#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QSize>
#include <QString>

// How a rounded push button looks in one state: its shape, what it shows and the room around it.
// RoundedButtonStyle paints any button from such a value.
struct ButtonLook {
    // Where the content sits: the label centred (with a glyph, glyph and label centred as one group); glyph and
    // label always centred as one group; or glyph, label and a trailing symbol from the leading edge.
    enum class Layout { centred, grouped, leading };

    // The shape: a rounded rectangle inset from the frame, then an outline whose pen lies inside the frame.
    QColor fill;
    qreal radius = 8;
    qreal inset = 0;
    QPen outline = Qt::NoPen;
    QColor focusRing; // drawn just inside the edge while the button has focus; invalid for none
    qreal opacity = 1.0;

    QColor label;
    QFont font;
    Layout layout = Layout::centred;
    // A symbol drawn before the label; without one, the button's icon (or its spinner while busy) takes its place.
    QString symbol;
    QColor symbolColor;
    qreal symbolWeight = 1.0;
    QString trailingSymbol;
    QColor trailingColor;
    int glyph = 0; // side of the glyph
    int gap = 8;   // between glyph and label
    // Centre the content on the middle of the frame's centre pixel, across or down, in place of its exact centre.
    bool snapAcross = false;
    bool snapDown = false;

    int padding = 14; // each side of the content
    QSize minimum;    // invalid: the base style sizes the button
};
