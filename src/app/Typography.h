#pragma once

#include <QFont>

// The interface's fonts. Sizes are given in device-independent pixels, so a layout keeps its proportions
// whatever the screen's dots per inch.
namespace Typography {
// Families tried in order: a CJK family first so that Chinese text always renders.
QStringList families();
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont rounded(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal);

QFont small();  // 11, semibold
QFont body14(); // 14
QFont caption();  // 11
QFont callout();  // 13
QFont headline(); // 14, semibold
} // namespace Typography
