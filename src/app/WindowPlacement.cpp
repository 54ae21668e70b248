#include "app/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

bool panelsUnknown()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool pointerPositionKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect usableArea(const QScreen* screen, bool unknown)
{
    if (!screen) return {};
    const QRect available = screen->availableGeometry();
    if (!unknown || available != screen->geometry()) return available;
    return available.adjusted(0, panelAllowance, 0, -panelAllowance);
}

QScreen* screenForNewWindow()
{
    QScreen* screen = !pointerPositionKnown() ? nullptr : QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

void fit(QWidget* window)
{
    const QRect area = usableArea(screenForNewWindow(), panelsUnknown());
    if (!window || area.isEmpty()) return;
    const QSize room = area.size() - QSize(frameWidthAllowance, frameHeightAllowance);
    if (window->minimumSize() != window->maximumSize()) {
        window->setMinimumSize(window->minimumSize().boundedTo(room));
        window->resize(window->size().boundedTo(room));
    }
    // move() places the frame's corner: centre the window with a title bar's height above it.
    const QSize outer = window->size() + QSize(0, frameHeightAllowance / 2);
    QPoint corner = area.center() + QPoint(1, 1) - QPoint(outer.width() / 2, outer.height() / 2);
    corner.setX(std::max(corner.x(), area.left()));
    corner.setY(std::max(corner.y(), area.top()));
    window->move(corner);
}

} // namespace WindowPlacement
