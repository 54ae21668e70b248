#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusPendingCallWatcher;

// The machine going to sleep and the user's login session becoming inactive, from systemd-logind. Without logind
// nothing is observed and nothing fails.
class SystemEvents : public QObject {
    Q_OBJECT

public:
    // logind on the system bus, for the session this process runs in.
    explicit SystemEvents(QObject* parent = nullptr);
    // logind on the given bus; sessionId names the session (empty: $XDG_SESSION_ID, else the caller's own).
    explicit SystemEvents(const QDBusConnection& bus, const QString& sessionId = {}, QObject* parent = nullptr);
    ~SystemEvents() override;

    // logind answered and its signals are being received.
    bool isObserving() const { return m_observing; }

signals:
    void willSleep();
    // The session stopped being the active one (another user's session took the seat, the session was locked).
    void sessionResigned();
    // logind answered, or could not be reached; isObserving() tells which.
    void ready();

private slots:
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void sessionLocked();

private:
    void sessionFound(QDBusPendingCallWatcher* watcher);
    void readActive();

    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_observing = false;
    bool m_active = true;
};
