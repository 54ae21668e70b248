/*
 * Claims the tray selection of screen 0 for a 1 by 1 window that is never mapped, and announces it
 * on the root window so that clients can find a tray to dock into. The constructor does all of
 * this; afterwards dockRequested() has to be called to read what clients have sent, as nothing
 * reads the connection in between. Requests are only noted, and no icon is embedded. Destroying
 * the window gives up the selection, which is how the tray disappears again.
 */
#pragma once

#include "XAtom.h"

#include <QColor>
#include <optional>
#include <xcb/xcb.h>

// A minimal system tray host (the freedesktop system tray protocol) in a connection of its own.
class TrayHost {
public:
    explicit TrayHost(std::optional<QColor> foreground)
    {
        c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        if (foreground) {
            uint32_t colors[12];
            // One colour fills all four red, green, blue triples, 12 values in total. The factor
            // 257 stretches 8 bits to 16: 255 becomes 65535 and 128 becomes 32896.
            for (int i = 0; i < 4; ++i) {
                colors[i * 3] = foreground->red() * 257;
                colors[i * 3 + 1] = foreground->green() * 257;
                colors[i * 3 + 2] = foreground->blue() * 257;
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, xAtom(c, "_NET_SYSTEM_TRAY_COLORS"),
                                XCB_ATOM_CARDINAL, 32, 12, colors);
        }
        const xcb_atom_t selection = xAtom(c, "_NET_SYSTEM_TRAY_S0");
        // Ownership comes before the announcement, so a client that reacts to the message already
        // finds an owner.
        xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = xAtom(c, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(c);
        opcode = xAtom(c, "_NET_SYSTEM_TRAY_OPCODE");
    }
    ~TrayHost()
    {
        xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }
    // True once a client has asked to dock (SYSTEM_TRAY_REQUEST_DOCK).
    bool dockRequested()
    {
        // Polling returns null at once when the queue is empty. Each event belongs to the caller,
        // hence the free() below.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit marks events sent by another client, as dock requests are: 161 masked
            // gives 33, the client message type.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == opcode && message->data.data32[1] == 0) docked = true;
            }
            free(event);
        }
        return docked;
    }

    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t opcode;
    bool docked = false;
};
