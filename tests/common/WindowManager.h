#pragma once

// An openbox window manager on the test's X server (DISPLAY), started for one test and stopped with it. It may be
// started before the application exists; it has to be when the test's own windows must be managed, since the
// windows of a client that connected earlier stay unmanaged.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstring>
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
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (managing()) {
                m_running = true;
                return;
            }
            if (QCoreApplication::instance())
                QTest::qWait(50);
            else
                QThread::msleep(50);
        }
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

    // True once the window manager has announced itself on the root window.
    bool running() const { return m_running; }

private:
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
