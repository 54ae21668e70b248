/*
 * Stands in for the desktop's notification service and keeps a log that a test can inspect. The
 * constructor claims the object path and the bus name, so check started() before relying on it.
 * QtDBus then passes incoming calls to handleMessage(), which logs the two recorded members and
 * replies, while calls() hands out copies of the log. One mutex guards the log and the id counter.
 */
#pragma once

// A desktop notification service of the test's own (org.freedesktop.Notifications) on the test's private session
// bus: it answers like a desktop's and records every Notify and CloseNotification it gets.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QVariantList>

class NotificationServer final : public QDBusVirtualObject {
public:
    struct Call {
        QString member;
        QVariantList arguments;
    };
    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    explicit NotificationServer(QDBusConnection bus = QDBusConnection::sessionBus())
        : m_bus(std::move(bus))
    {
        // The object is registered before the name, so a client that sees the service appear can
        // call it right away. If the object cannot be registered, the name is not requested.
        m_started = m_bus.registerVirtualObject(path(), this) && m_bus.registerService(service());
    }
    ~NotificationServer() override
    {
        // The reverse of the constructor: the name goes first, so nobody finds the service with
        // its object already gone.
        m_bus.unregisterService(service());
        m_bus.unregisterObject(path());
    }
    bool started() const { return m_started; }

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QList<Call> calls(const QString& member) const
    {
        QList<Call> found;
        // calls() returns a copy, so the lock is not held while filtering.
        for (const Call& call : calls())
            if (call.member == member) found.append(call);
        return found;
    }

    // Keep this in step with handleMessage(): the eight "in" arguments of Notify are the eight
    // counted there, and the ids are unsigned ("u") on both sides.
    QString introspect(const QString&) const override
    {
        return QStringLiteral(R"(<interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/></method>
  <method name="CloseNotification"><arg direction="in" type="u"/></method>
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="GetServerInformation"><arg direction="out" type="s"/><arg direction="out" type="s"/>
    <arg direction="out" type="s"/><arg direction="out" type="s"/></method>
</interface>)");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves calls to other interfaces to QtDBus.
        if (message.interface() != service()) return false;
        QDBusMessage reply;
        const QString member = message.member();
        // A known member with the wrong number of arguments falls through to the UnknownMethod
        // error and is not recorded.
        if (member == QLatin1String("Notify") && message.arguments().size() == 8) {
            uint id = message.arguments().at(1).toUInt();
            {
                QMutexLocker lock(&m_mutex);
                // Argument 1 is the id of a notification to replace, and 0 asks for a new one.
                // Three calls with 0, 1 and 0 are answered with 1, 1 and 2.
                if (id == 0) id = ++m_lastID;
                // Recorded before the reply is sent, so a client that has its answer already finds
                // the call in calls().
                m_calls.append({member, message.arguments()});
            }
            reply = message.createReply(QVariantList{QVariant::fromValue(id)});
        } else if (member == QLatin1String("CloseNotification") && message.arguments().size() == 1) {
            QMutexLocker lock(&m_mutex);
            m_calls.append({member, message.arguments()});
            reply = message.createReply();
        } else if (member == QLatin1String("GetCapabilities")) {
            reply = message.createReply(QVariantList{QStringList{QStringLiteral("body")}});
        } else if (member == QLatin1String("GetServerInformation")) {
            reply = message.createReply(QVariantList{QStringLiteral("test"), QStringLiteral("orvessa"),
                                                     QStringLiteral("1"), QStringLiteral("1.2")});
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_started = false;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    uint m_lastID = 0;
};
