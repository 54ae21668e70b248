/*
 * Grabs key combinations on the first screen's root window over a connection of its own, so the X
 * server treats them as another client's. grab() and ungrab() need connected() to be true and
 * translate the keysym through keycode(). Closing the connection releases grabs still held.
 */
#include "OtherXClient.h"

#include <cstdlib>
#include <xcb/xcb_keysyms.h>

OtherXClient::OtherXClient()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

OtherXClient::~OtherXClient()
{
    if (m_connection) xcb_disconnect(m_connection);
}

xcb_keycode_t OtherXClient::keycode(quint32 keysym) const
{
    // Read anew on each call, so the result follows the current layout: a key grabbed as v on a US
    // layout is released as k on Dvorak.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t first = found ? found[0] : 0;
    std::free(found);
    xcb_key_symbols_free(symbols);
    return first;
}

int OtherXClient::grab(quint32 keysym, quint16 modifiers)
{
    const auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    const int code = error ? error->error_code : 0;
    std::free(error);
    return code;
}

void OtherXClient::ungrab(quint32 keysym, quint16 modifiers)
{
    xcb_ungrab_key(m_connection, keycode(keysym), m_root, modifiers);
    // An ungrab has no reply; waiting for the answer to a later request ensures that the server
    // has handled it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
