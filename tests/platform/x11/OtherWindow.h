#pragma once

#include <QtGlobal>
#include <xcb/xcb.h>

// A top-level window of another X client (its own connection), the way another application's window is.
class OtherWindow {
public:
    OtherWindow();
    ~OtherWindow();
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    quint32 id() const { return m_window; }
    // Mapped by the window manager and visible.
    bool viewable() const;
    void destroy();

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
};
