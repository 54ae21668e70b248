#pragma once

#include <QtGlobal>

// Hands the keyboard back after a window of ours took it: remembers the window that was active (the window
// manager's _NET_ACTIVE_WINDOW) before, and asks the window manager to activate it again. Only on X; elsewhere it
// remembers nothing.
class FocusReturn {
public:
    FocusReturn();

    // Remembers the active window, unless it is one of this application's own windows or there is none.
    void remember();
    // Asks the window manager to activate the remembered window, unless it is gone; true when it asked.
    // The remembered window is forgotten either way.
    bool restore();
    void forget() { m_window = 0; }

    // The remembered X window, 0 for none.
    quint32 rememberedWindow() const { return m_window; }
    // The window the window manager reports as active now, 0 for none or off X.
    static quint32 activeWindow();

private:
    quint32 m_window = 0;
};
