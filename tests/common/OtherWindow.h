/*
 * Opens a separate X connection and maps a small titled window on it, so that the window belongs
 * to a different client than the test's own. The constructor and destroy() end with a round trip,
 * so the server has processed their requests when they return.
 */
#pragma once

#include <QtGlobal>
#include <cstdlib>
#include <xcb/xcb.h>

// A top-level window of another X client (its own connection), the way another application's window is.
class OtherWindow {
public:
    OtherWindow()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        // xcb_connect() returns an object even on failure, and the destructor has to release it
        // either way. The window id then stays 0.
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 values[] = {screen->white_pixel};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 100, 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const char title[] = "other application";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof(title) - 1, title);
        xcb_map_window(m_connection, m_window);
        roundTrip();
    }
    ~OtherWindow() { xcb_disconnect(m_connection); }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    quint32 id() const { return m_window; }
    // Mapped by the window manager and visible.
    bool viewable() const
    {
        // After destroy() the request fails and the reply is null, which counts as not viewable.
        // free() accepts the null.
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }
    void destroy()
    {
        xcb_destroy_window(m_connection, m_window);
        roundTrip();
    }

private:
    // Waits until the server has handled every request sent so far.
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
};
