#pragma once

// An openbox window manager on the test's X server (DISPLAY), started for one test and stopped with it. It may be
// started before the application exists; it has to be when the test's own windows must be managed, since the
// windows of a client that connected earlier stay unmanaged.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

class WindowManager {
public:
    WindowManager()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty()) return;
        // A configuration of its own: no session, no autostart, nothing from the user's home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(10000)) return;
        m_running = waitUntilManaging();
    }
    ~WindowManager()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True once the window manager manages new windows (see waitUntilManaging()).
    bool running() const { return m_running; }

    // Waits until the window manager on DISPLAY manages new windows: it has announced itself on the root window and
    // framed a probe window. The announcement alone comes early in openbox's start, and a window mapped before the
    // start has finished may stay unmanaged and unmapped for good.
    static bool waitUntilManaging(int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!managing()) {
            if (deadline.hasExpired()) return false;
            pause(50);
        }
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        bool managed = false;
        while (!managed && !deadline.hasExpired()) {
            // Mapped again while unmanaged: a request the manager missed during its start is not seen again.
            xcb_unmap_window(c, probe);
            xcb_map_window(c, probe);
            xcb_flush(c);
            const QDeadlineTimer attempt(2000);
            while (!(managed = framed(c, probe)) && !attempt.hasExpired())
                pause(50);
        }
        xcb_destroy_window(c, probe);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        return managed;
    }

    // Waits until the window manager has placed an X window: its frame extents (_NET_FRAME_EXTENTS) are set and its
    // position on the screen has stayed the same for 200 ms. Before that, a point computed from the window's position
    // may still move with it.
    static bool waitUntilPlaced(quint32 window, int timeoutMs = 20000)
    {
        std::optional<QPoint> last;
        QElapsedTimer steady;
        return QTest::qWaitFor(
            [&] {
                const std::optional<QPoint> at = placedPosition(window);
                if (!at || at != last) steady.start();
                last = at;
                return at && steady.elapsed() >= 200;
            },
            timeoutMs);
    }

    // As above for a window of this application, and until Qt knows the same position as the X server, so that
    // mapToGlobal() gives the point the X server will deliver to.
    static bool waitUntilPlaced(QWindow* window, int timeoutMs = 20000)
    {
        if (!window || !waitUntilPlaced(quint32(window->winId()), timeoutMs)) return false;
        return QTest::qWaitFor(
            [window] { return placedPosition(quint32(window->winId())) == window->mapToGlobal(QPoint(0, 0)); },
            timeoutMs);
    }

private:
    static void pause(int milliseconds)
    {
        if (QCoreApplication::instance())
            QTest::qWait(milliseconds);
        else
            QThread::msleep(milliseconds);
    }

    // Whether the window manager has set the window's frame extents, which it does once it has framed the window.
    static bool framed(xcb_connection_t* c, xcb_window_t window)
    {
        const char* name = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, strlen(name), name), nullptr);
        bool result = false;
        if (a && a->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* p =
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, a->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            result = p && xcb_get_property_value_length(p) == 16;
            std::free(p);
        }
        std::free(a);
        return result;
    }

    // The window's top left corner on the root window, once the window manager has framed it.
    static std::optional<QPoint> placedPosition(quint32 window)
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        std::optional<QPoint> result;
        if (!xcb_connection_has_error(c) && framed(c, window)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_translate_coordinates_reply_t* t =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
            if (t) result = QPoint(t->dst_x, t->dst_y);
            std::free(t);
        }
        xcb_disconnect(c);
        return result;
    }

    static bool managing()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool found = false;
        if (!xcb_connection_has_error(c)) {
            const char* name = "_NET_SUPPORTING_WM_CHECK";
            xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, strlen(name), name), nullptr);
            if (a && a->atom != XCB_ATOM_NONE) {
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                xcb_get_property_reply_t* p =
                    xcb_get_property_reply(c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                found = p && xcb_get_property_value_length(p) == 4;
                free(p);
            }
            free(a);
        }
        xcb_disconnect(c);
        return found;
    }

    QTemporaryDir m_home;
    QProcess m_process;
    bool m_running = false;
};
