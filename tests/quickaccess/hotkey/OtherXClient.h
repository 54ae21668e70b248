#pragma once

#include <QtGlobal>
#include <xcb/xcb.h>

// Another client of the same X server (its own connection), to hold key combinations the way another
// application would.
class OtherXClient {
public:
    OtherXClient();
    ~OtherXClient();
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool connected() const { return m_connection != nullptr; }
    xcb_keycode_t keycode(quint32 keysym) const;
    // 0 when the grab was taken, else the X error code.
    int grab(quint32 keysym, quint16 modifiers);
    void ungrab(quint32 keysym, quint16 modifiers);

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};
