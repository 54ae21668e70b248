#pragma once

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// The X atom of a name, made when the server does not know it yet; XCB_ATOM_NONE on failure.
inline xcb_atom_t xAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}
