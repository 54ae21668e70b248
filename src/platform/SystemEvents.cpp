/*
 * Turns systemd-logind's D-Bus signals into willSleep and sessionResigned. The constructor asks
 * asynchronously for the session's object path; sessionFound then subscribes to the signals and
 * emits ready, which is also emitted when the bus or logind does not answer. m_active remembers
 * the last known state of the session, so that a change is reported only when it goes from active
 * to inactive. The destructor undoes the subscriptions that sessionFound made.
 */
#include "platform/SystemEvents.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// In milliseconds; it also bounds how long ready can be delayed by a logind that does not reply.
constexpr int callTimeout = 5000;

} // namespace

SystemEvents::SystemEvents(QObject* parent)
    : SystemEvents(QDBusConnection::systemBus(), QString(), parent)
{
}

SystemEvents::SystemEvents(const QDBusConnection& bus, const QString& sessionId, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        // Queued, because nobody can have connected to ready while the constructor is still
        // running.
        QMetaObject::invokeMethod(this, &SystemEvents::ready, Qt::QueuedConnection);
        return;
    }
    QString id = sessionId;
    if (id.isEmpty()) id = qEnvironmentVariable("XDG_SESSION_ID");
    // "auto" is logind's name for the caller's own session.
    if (id.isEmpty()) id = QStringLiteral("auto");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("GetSession"));
    call.setArguments({id});
    // The watcher is a child of this object, so a reply that comes after destruction reaches
    // nobody.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SystemEvents::sessionFound);
}

SystemEvents::~SystemEvents()
{
    if (!m_observing) return;
    // The arguments repeat those of the connect calls in sessionFound; a change there must be made
    // here too.
    m_bus.disconnect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
    if (m_sessionPath.isEmpty()) return;
    m_bus.disconnect(service, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.disconnect(service, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
}

void SystemEvents::sessionFound(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        // No logind (or no session of ours): nothing to observe.
        emit ready();
        return;
    }
    m_observing = m_bus.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                                SLOT(prepareForSleep(bool)));
    m_sessionPath = reply.value().path();
    // These subscriptions need the session's path, which is why they wait for the GetSession
    // reply.
    m_bus.connect(service, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(service, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    emit ready();
}

void SystemEvents::prepareForSleep(bool start)
{
    // logind sends true before the machine sleeps and false after it wakes; only the first matters
    // here.
    if (start) emit willSleep();
}

void SystemEvents::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList& invalidated)
{
    // The signal covers every interface of the session object, and its first argument names the
    // one that changed.
    if (interface != sessionInterface) return;
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (active != changed.cend()) {
        // m_active starts as true, so a first report of false counts as a change, while a repeated
        // false emits nothing.
        const bool wasActive = m_active;
        m_active = active->toBool();
        if (wasActive && !m_active) emit sessionResigned();
    } else if (invalidated.contains(QStringLiteral("Active"))) {
        // An invalidated property is announced without its new value, so the value has to be
        // fetched.
        readActive();
    }
}

void SystemEvents::readActive()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    get.setArguments({sessionInterface, QStringLiteral("Active")});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // On failure the last known state stands and no signal is sent.
        if (reply.isError()) return;
        const bool wasActive = m_active;
        m_active = reply.value().variant().toBool();
        if (wasActive && !m_active) emit sessionResigned();
    });
}

void SystemEvents::sessionLocked()
{
    // A lock is passed on at once and leaves m_active alone, so a session that is locked and then
    // becomes inactive is reported twice. Receivers must cope with that.
    emit sessionResigned();
}
