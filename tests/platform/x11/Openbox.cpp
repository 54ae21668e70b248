/*
 * Runs the openbox process and reports success only once a window manager has announced itself on
 * the X server, since a process that has started may not manage windows yet. start() polls
 * managed() about every 20 ms for up to 10 s, and the destructor ends the process.
 */
#include "Openbox.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
bool managed()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, and that has to be disconnected too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    bool found = false;
    if (atom) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        // One window id takes 32 bits, so 4 bytes mean the property is set; an absent property
        // gives length 0.
        found = property && xcb_get_property_value_length(property) >= 4;
        std::free(property);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return found;
}

} // namespace

Openbox::~Openbox()
{
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // Openbox gets 3 s to end by itself before it is killed; the last wait collects the killed
    // process before m_process is destroyed.
    if (!m_process.waitForFinished(3000)) m_process.kill();
    m_process.waitForFinished(3000);
}

bool Openbox::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) return false;
        if (managed()) return true;
        QThread::msleep(20);
    }
    return false;
}
