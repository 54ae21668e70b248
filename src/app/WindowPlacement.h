#pragma once

#include <QRect>

class QScreen;
class QWidget;

// Where the application's windows open: inside the part of the screen that the desktop's panels leave free,
// frame included, centred there.
namespace WindowPlacement {

// The screen's available area. A Wayland client is not told where the desktop's panels are (its available
// geometry is the whole screen): there a strip at the top and at the bottom is kept free for them.
QRect usableArea(const QScreen* screen, bool panelsUnknown);
// The screen that opens new windows: the one under the pointer where there is a pointer position, else the
// primary screen.
QScreen* screenForNewWindow();
// Shrinks the window (its minimum size too) so that it and its frame fit the usable area, and centres it there.
void fit(QWidget* window);
// Whether the platform hides the panels from its clients (Wayland).
bool panelsUnknown();
// Whether QCursor::pos() is the pointer's real position (not on Wayland).
bool pointerPositionKnown();

constexpr int panelAllowance = 48; // per edge, where the panels are unknown
constexpr int frameWidthAllowance = 40;
constexpr int frameHeightAllowance = 60; // title bar and borders, before the window manager tells

} // namespace WindowPlacement
