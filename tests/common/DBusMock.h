#pragma once

// A python-dbusmock service on the test's own session or system bus, started by the test and stopped with it.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QTest>

class DBusMock {
public:
    enum class Bus { session, system };

    // templateName: a template of python-dbusmock ("logind") or the path of a template file; service: the bus name
    // the template takes.
    DBusMock(Bus bus, QString templateName, QString service)
        : m_bus(bus)
        , m_template(std::move(templateName))
        , m_service(std::move(service))
    {
    }
    ~DBusMock() { stop(); }
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    // Starts the mock unless it runs, and waits until its service is on the bus.
    bool start()
    {
        if (running()) return true;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock")};
        if (m_bus == Bus::system) arguments << QStringLiteral("--system");
        arguments << QStringLiteral("--template") << m_template;
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_process.waitForStarted(5000)) return false;
        const QString service = m_service;
        const QDBusConnection bus = connection();
        return QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(service).value(); }, 15000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QDBusConnection connection() const
    {
        return m_bus == Bus::system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    }
    // A method of a mock's own control interface on one of its objects.
    static QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                             const QString& method, const QVariantList& arguments = {})
    {
        auto message =
            QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        message.setArguments(arguments);
        return QDBusConnection(bus).call(message, QDBus::Block, 5000);
    }

private:
    Bus m_bus;
    QString m_template;
    QString m_service;
    QProcess m_process;
};
