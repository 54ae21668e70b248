/*
 * Builds a private portal setup in a temporary folder and runs two processes on the given bus: a
 * mocked back end and the real frontend. start() writes the .portal file, brings up the back end,
 * then the frontend, and waits for each one's bus name. Tests steer the back end through
 * control(), which bypasses the frontend, and can read what the frontend printed with
 * frontendLog().
 */
#pragma once

// The real xdg-desktop-portal frontend on a test's bus, with a desktop back end of the test's own
// (tests/support/portal_backend_template.py, named to the frontend by a .portal file in the folder that
// XDG_DESKTOP_PORTAL_DIR names). Both are started by the test and stopped with this object.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

class PortalFrontend {
public:
    static QString frontendBinary() { return QStringLiteral("/usr/libexec/xdg-desktop-portal"); }
    static QString backendName() { return QStringLiteral("org.freedesktop.impl.portal.desktop.orvessatest"); }
    static QString portalName() { return QStringLiteral("org.freedesktop.portal.Desktop"); }

    // bus: the test's connection to the bus; address: that bus's address. frontendUser: the user the frontend runs
    // as (it must be the user of the processes it serves, or it can look at every process); nothing: the test's own.
    PortalFrontend(QDBusConnection bus, QString address, std::optional<uid_t> frontendUser = std::nullopt)
        : m_bus(std::move(bus))
        , m_address(std::move(address))
        , m_user(frontendUser)
    {
    }
    ~PortalFrontend() { stop(); }
    PortalFrontend(const PortalFrontend&) = delete;
    PortalFrontend& operator=(const PortalFrontend&) = delete;

    // Returns false at the first step that fails. A back end that is already running by then keeps
    // running until stop() or the destructor.
    bool start()
    {
        if (!m_dir.isValid()) return false;
        const QString portals = m_dir.filePath(QStringLiteral("portals"));
        const QString home = m_dir.filePath(QStringLiteral("home"));
        if (!QDir().mkpath(portals) || !QDir().mkpath(home)) return false;
        QFile file(portals + QStringLiteral("/orvessatest.portal"));
        if (!file.open(QIODevice::WriteOnly)) return false;
        // UseIn has to equal the XDG_CURRENT_DESKTOP value set for the frontend below, and
        // DBusName the name the back end takes, or the frontend will not pick this back end.
        file.write("[portal]\nDBusName=" + backendName().toLatin1() +
                   "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;org.freedesktop.impl.portal.Settings;\n"
                   "UseIn=orvessatest\n");
        file.close();
        // Mode 0755. QTemporaryDir creates its folder for the owner alone, and a frontend running
        // as another user could not reach the .portal file in it.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
        for (const QString& path : {m_dir.path(), portals})
            QFile::setPermissions(path, open);
        // The group id is taken to be the same number as the user id. Giving the folder to another
        // user needs privileges, so without them start() fails here.
        if (m_user && ::chown(QFile::encodeName(home).constData(), *m_user, gid_t(*m_user)) != 0) return false;
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // dbusmock connects to the session bus unless told otherwise, so this variable decides
        // which bus the back end joins, whatever kind of bus the address belongs to.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
        m_backend.setProcessEnvironment(env);
        m_backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_backend.setStandardOutputFile(QProcess::nullDevice());
        // setpriv replaces itself with the program, so terminate() and kill() reach the program
        // directly. The death signal makes the kernel kill the child if the test dies without
        // running the destructor.
        m_backend.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("/usr/bin/python3"),
                         QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                         QStringLiteral(ORVESSA_SUPPORT "/portal_backend_template.py")});
        // waitForStarted() only tells that setpriv was launched; the bus name shows that the
        // service itself is up. The frontend is started after this, so its back end is already
        // there to be called.
        if (!m_backend.waitForStarted(5000) || !waitForName(backendName())) return false;

        // The back end already has its own copy of the environment, so these entries reach the
        // frontend alone. They point its home, runtime, configuration, data and cache folders into
        // the temporary folder and away from those of the user running the test.
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals);
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("orvessatest"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home);
        env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        m_frontend.setProcessEnvironment(env);
        m_frontend.setProcessChannelMode(QProcess::SeparateChannels);
        m_frontend.setStandardOutputFile(QProcess::nullDevice());
        m_frontend.setStandardErrorFile(m_dir.filePath(QStringLiteral("frontend.log")));
        QStringList arguments{QStringLiteral("--pdeathsig"), QStringLiteral("KILL")};
        // For user 1000 this adds --reuid=1000 --regid=1000 and drops the supplementary groups,
        // which would otherwise be inherited from the test.
        if (m_user) {
            arguments << QStringLiteral("--reuid=%1").arg(*m_user) << QStringLiteral("--regid=%1").arg(*m_user)
                      << QStringLiteral("--clear-groups");
        }
        arguments << frontendBinary();
        m_frontend.start(QStringLiteral("setpriv"), arguments);
        return m_frontend.waitForStarted(5000) && waitForName(portalName());
    }

    void stop()
    {
        // The frontend goes first, so it does not lose its back end while still running. Each
        // process gets 5 seconds to end by itself before it is killed.
        for (QProcess* process : {&m_frontend, &m_backend}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // A method of the back end's control interface.
    QDBusMessage control(const QString& method, const QVariantList& arguments = {}) const
    {
        auto message = QDBusMessage::createMethodCall(backendName(), QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.DBus.Mock"), method);
        message.setArguments(arguments);
        return QDBusConnection(m_bus).call(message, QDBus::Block, 5000);
    }
    // "<app id>|<session path>" of the back end's open sessions.
    QStringList openSessions() const
    {
        // value(0) gives an invalid QVariant when the reply has no arguments, and that becomes an
        // empty list.
        return control(QStringLiteral("OpenSessions")).arguments().value(0).toStringList();
    }
    // Empty when the log cannot be opened, for instance before the frontend was started. The file
    // goes away with this object, so read it before then.
    QString frontendLog() const
    {
        QFile log(m_dir.filePath(QStringLiteral("frontend.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    // Keeps the test's event loop running while it polls, for up to 15 seconds.
    bool waitForName(const QString& name)
    {
        QDBusConnectionInterface* bus = m_bus.interface();
        return QTest::qWaitFor([&] { return bus->isServiceRegistered(name).value(); }, 15000);
    }

    QDBusConnection m_bus;
    QString m_address;
    std::optional<uid_t> m_user;
    // Declared before the processes and so destroyed after them: the folder outlasts the programs
    // that use it.
    QTemporaryDir m_dir;
    QProcess m_backend;
    QProcess m_frontend;
};
