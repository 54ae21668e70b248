/*
 * Reads and changes the active window on X through the connection Qt already holds. remember()
 * keeps the id of a foreign active window; restore() spends that id once, checks that the window
 * still exists and sends the window manager an activation request. Connection, root and atom are
 * looked up afresh for each read or request, and off X the lookup comes back empty, so the result
 * is 0 or false.
 */
#include "platform/FocusReturn.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

struct X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
};

// Waits for a server round trip. The 0 lets the server create a missing atom, so XCB_ATOM_NONE
// here means the request failed.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

X11 x11()
{
    X11 x;
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!application || !application->connection()) return x;
    x.connection = application->connection();
    // The screen Qt treats as primary holds the windows the user works in.
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data->root;
    x.activeWindow = atom(x.connection, "_NET_ACTIVE_WINDOW");
    return x;
}

bool ownWindow(quint32 window)
{
    const QWindowList windows = QGuiApplication::allWindows();
    for (const QWindow* w : windows) {
        // handle() is tested first because winId() would create a native window for a QWindow that
        // has none yet.
        if (w->handle() && w->winId() == window) return true;
    }
    return false;
}

bool exists(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    const bool found = reply && !error;
    std::free(reply);
    std::free(error);
    return found;
}

} // namespace

FocusReturn::FocusReturn() = default;

quint32 FocusReturn::activeWindow()
{
    const X11 x = x11();
    if (!x.connection || x.activeWindow == XCB_ATOM_NONE) return 0;
    // Reads one 32-bit unit at offset 0. An unset property comes back with type None and no data,
    // so the checks below leave window at 0.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x.connection, xcb_get_property(x.connection, 0, x.root, x.activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
    quint32 window = 0;
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return window;
}

void FocusReturn::remember()
{
    const quint32 window = activeWindow();
    m_window = window != 0 && !ownWindow(window) ? window : 0;
}

bool FocusReturn::restore()
{
    // Cleared before the checks, so the id is used up even when this call returns false.
    const quint32 window = m_window;
    m_window = 0;
    const X11 x = x11();
    if (!window || !x.connection || x.activeWindow == XCB_ATOM_NONE || !exists(x.connection, window)) return false;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.activeWindow;
    // Source 2 (a pager): the user asked for it, so the window manager does not refuse it as focus stealing.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = activeWindow();
    // Sent to the root with the substructure masks so that the window manager receives it, not the
    // target window. True means only that the request went out, not that focus has moved.
    xcb_send_event(x.connection, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(x.connection);
    return true;
}
